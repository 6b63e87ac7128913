// What a run keeps of the refusing states its drives showed: a refusal
// reported for a state (a reservation, a format or sanitize under way, a
// security lock or freeze) is that drive's, whatever case its id is written
// in, and answers the commands that ask for its state; a refusal that is no
// such state (not ready) is not kept, and a new run forgets them all.
#include <gtest/gtest.h>

#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_refusing_states.h"

using namespace DezozuDevlib;

namespace {

void reportRefused(const char* device, _QorRefusal why, int progress = -1) {
  _QorDriveEvent event;
  event.kind = QOR_EVENT_REFUSED;
  event.device = device;
  event.command = "TEST UNIT READY (00h)";
  event.failure.kind = QOR_FAILURE_REFUSED;
  event.failure.refusal = why;
  event.failure.hasProgress = progress >= 0;
  event.failure.progressPercent = uint8_t(progress >= 0 ? progress : 0);
  qorReportDriveEvent(event);
}

TEST(RefusingStates, WhatTheRunMetAnswersForTheDrive) {
  qorlib_states_met_new_run();
  reportRefused("PHYSICALDRIVE1", QOR_REFUSAL_LOCKED);
  reportRefused("PHYSICALDRIVE2", QOR_REFUSAL_NOT_READY);
  reportRefused("PHYSICALDRIVE3", QOR_REFUSAL_FORMATTING, 40);
  reportRefused("PHYSICALDRIVE3", QOR_REFUSAL_RESERVED);
  struct Case {
    const char* device;
    uint8_t states;
    _QorRefusal met;
  };
  const Case cases[] = {
      {"PHYSICALDRIVE1", QOR_STATES_MEDIA, QOR_REFUSAL_LOCKED},
      {"physicaldrive1", QOR_STATES_MEDIA, QOR_REFUSAL_LOCKED},
      // The security erase is how a locked drive is brought back.
      {"PHYSICALDRIVE1", QOR_STATES_SECURITY, QOR_REFUSAL_NONE},
      {"PHYSICALDRIVE2", QOR_STATES_MEDIA, QOR_REFUSAL_NONE},
      {"PHYSICALDRIVE3", QOR_STATES_MEDIA, QOR_REFUSAL_RESERVED},
      {"PHYSICALDRIVE3", QOR_STATES_FORMAT, QOR_REFUSAL_FORMATTING},
      {"PHYSICALDRIVE3", QOR_STATES_SANITIZE, QOR_REFUSAL_NONE},
      {"PHYSICALDRIVE0", QOR_STATES_MEDIA, QOR_REFUSAL_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qorStateMet(c.device, c.states).refusal, c.met) << c.device << " " << int(c.states);
  const _QorFailureJudgement formatting = qorStateMet("PHYSICALDRIVE3", QOR_STATES_FORMAT);
  EXPECT_TRUE(formatting.hasProgress);
  EXPECT_EQ(formatting.progressPercent, 40);

  qorlib_states_met_new_run();
  EXPECT_EQ(qorStateMet("PHYSICALDRIVE3", QOR_STATES_MEDIA).refusal, QOR_REFUSAL_NONE) << "a new run";
}

}  // namespace
