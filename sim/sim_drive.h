// A simulated drive: identity, media, injected faults and the record of the
// commands it received. SAS and SATA drives derive from it and answer
// through tables of handlers, one row per command, so that a drive grows by
// adding rows.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_defects.h"
#include "sim/sim_identity.h"
#include "sim/sim_media.h"
#include "sim/sim_media_locks.h"
#include "sim/sim_placement.h"
#include "sim/sim_read_failures.h"
#include "sim/sim_sense.h"
#include "sim/sim_types.h"

namespace QordexSim {

class SimDrive;
class SimTper;

// One row of a SCSI command table. serviceAction < 0: any (the opcode alone
// decides); otherwise it must equal CDB byte 1 bits 0-4.
struct SimScsiRow {
  uint8_t opcode;
  int serviceAction;
  SimScsiOutcome (*handler)(SimDrive& drive, const SimScsiCommand& cmd);
};

// One row of a drive's VPD page table: page code and the page builder.
struct SimVpdRow {
  uint8_t page;
  Bytes (*build)(const SimDrive& drive);
};

class SimDrive {
 public:
  SimDrive(SimIdentity identity, SimAttach attach);
  virtual ~SimDrive();
  SimDrive(const SimDrive&) = delete;
  SimDrive& operator=(const SimDrive&) = delete;

  virtual SimDriveKind kind() const = 0;
  SimAttach attach() const { return placement_.attach; }
  // Where the drive sits on the host (the virtual backend answers from it).
  const SimPlacement& placement() const { return placement_; }
  void setPlacement(SimPlacement placement) { placement_ = std::move(placement); }
  const SimIdentity& identity() const { return identity_; }
  SimMedia& media() { return media_; }
  // The blocks its TPer has locked; the data commands refuse them.
  SimMediaLocks& mediaLocks() { return mediaLocks_; }

  // One SCSI command: recorded, then the injected faults and a pending unit
  // attention are applied, then the command table answers.
  SimScsiOutcome scsi(const SimScsiCommand& cmd);
  // One native ATA taskfile. A drive without an ATA side fails the host's
  // I/O control call, as a SCSI adapter does.
  virtual SimAtaOutcome ata(const SimAtaCommand& cmd);

  // Texts of the standard INQUIRY data.
  virtual std::string inquiryVendor() const = 0;
  virtual std::string inquiryProduct() const = 0;
  virtual std::string inquiryRevision() const = 0;
  // The VPD pages the drive offers besides the list of pages (00h).
  virtual std::span<const SimVpdRow> vpdTable() const = 0;

  // Sense data format for the drive's own errors (the D_SENSE bit of the
  // Control mode page).
  bool descriptorSense() const { return descriptorSense_; }
  void setDescriptorSense(bool on) { descriptorSense_ = on; }
  // CHECK CONDITION with the drive's sense format.
  SimScsiOutcome checkCondition(uint8_t key, SimAsc code) const {
    return simCheckCondition(simSense(key, code, descriptorSense_));
  }

  // Faults.
  void injectFault(const SimFault& fault);
  void clearFaults();
  const std::vector<SimFault>& faults() const { return faults_; }
  // The next SCSI command that reports unit attentions gets this one, once.
  void raiseUnitAttention(SimAsc code);
  // Returns and clears the pending unit attention's sense (REQUEST SENSE).
  std::optional<SimAsc> takeUnitAttention();

  // The SCSI commands the drive answers: its table without the operation
  // codes taken away (a drive modelled without some command).
  std::vector<SimScsiRow> supportedCommands() const;
  void removeCommand(uint8_t opcode);
  void restoreCommand(uint8_t opcode);
  // The VPD pages the drive offers: its table without the pages taken away.
  std::vector<SimVpdRow> offeredVpdPages() const;
  void removeVpdPage(uint8_t page);

  // The defects the drive has grown (sim_defects.h); the medium and the
  // drive's logs show them.
  const std::vector<SimDefect>& defects() const { return defects_; }
  void setDefects(std::vector<SimDefect> defects) { defects_ = std::move(defects); }

  // The host reads the drive could not complete (sim_read_failures.h).
  SimReadFailures& readFailures() { return readFailures_; }
  const SimReadFailures& readFailures() const { return readFailures_; }
  // The blocks the drive lists as pending: those of its grown defects that
  // still reproduce, then those a read failed on since, each once.
  std::vector<uint64_t> pendingBlocks() const;

  // A drive that accepts a stop but keeps spinning and reports ready.
  bool staysReadyAfterStop() const { return staysReady_; }
  void setStaysReadyAfterStop(bool on) { staysReady_ = on; }

  // The TCG side of a drive described with "tcg"; null without one.
  SimTper* tper() const { return tper_.get(); }
  // Gives the drive its TPer; a drive shows that it speaks the security
  // protocols from then on.
  virtual void attachTper(std::unique_ptr<SimTper> tper);

  // The commands received, oldest first, each with a copy of the data the
  // host sent. A drive keeps them until told not to: a test reads them after
  // the run, while a program that reads a whole disk sends millions.
  const std::vector<SimCommandRecord>& commands() const { return commands_; }
  void clearCommands() { commands_.clear(); }
  // Off: the drive keeps no record (and drops the one it has), nor its
  // medium the record of its writes.
  void setKeepsCommands(bool on);
  bool keepsCommands() const { return keepsCommands_; }
  // Called with each command as it ends, under the drive's command mutex;
  // its data copy is there only while the drive keeps its record.
  using CommandWatcher = std::function<void(const SimCommandRecord&)>;
  void setCommandWatcher(CommandWatcher watcher);

  // Serialises the commands of one drive (a multi-drive run sends from one
  // thread per drive, tests read the record afterwards).
  std::mutex& commandMutex() { return mutex_; }

  // The commands that reached the drive while another was still in flight,
  // since the drive was made: the host's side had two out to it at once, as
  // the IO test's workers do on purpose and one drive's examination never
  // should. The record and the journal mark each such command.
  uint64_t overlaps() const { return overlaps_.load(std::memory_order_relaxed); }

 protected:
  virtual std::span<const SimScsiRow> scsiTable() const = 0;
  // An answer that comes before the command table's, for a drive that is
  // busy with an operation of its own (a format running in the
  // background); none lets the table answer.
  virtual std::optional<SimScsiOutcome> busyOutcome(const SimScsiCommand&) { return std::nullopt; }
  // The ATA command an ATA PASS-THROUGH CDB carries, for fault matching.
  virtual std::optional<uint8_t> ataCommandIn(std::span<const uint8_t> cdb) const;

  // Fault lookup: the first fault of one of the kinds that matches, counted
  // as fired.
  std::optional<SimFault> takeFault(std::initializer_list<SimFaultKind> kinds, std::optional<uint8_t> opcode,
                                    std::optional<uint8_t> ataCommand);
  // A command in flight, from its arrival (before it waits for the drive's
  // command mutex) until its answer is made. One arrival costs one atomic
  // exchange; its end a plain store. A third command arriving after the
  // first of two overlapping ones ended is not seen, but the two were.
  class InFlight {
   public:
    explicit InFlight(SimDrive& drive);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool overlapped() const { return overlapped_; }

   private:
    SimDrive& drive_;
    bool overlapped_;
  };
  // Starts the record of a command arriving now; it stays the current one
  // until the command ends, which hands it to the watcher and the record.
  SimCommandRecord& record(const InFlight& arrival, SimCommandRecord::Path path, SimDataDir dir,
                           std::span<uint8_t> data);
  SimCommandRecord* currentRecord() { return current_ ? &*current_ : nullptr; }
  void endCommand();

 private:
  SimScsiOutcome dispatchScsi(const SimScsiCommand& cmd);
  bool isRemoved(uint8_t opcode) const;

  SimIdentity identity_;
  SimPlacement placement_;
  SimMedia media_;
  SimMediaLocks mediaLocks_;
  bool descriptorSense_ = false;
  bool staysReady_ = false;
  std::vector<SimFault> faults_;
  std::vector<SimDefect> defects_;
  SimReadFailures readFailures_;
  // The medium's change count when the pending blocks were last checked.
  uint64_t pendingCheckedAt_ = 0;
  std::optional<SimAsc> unitAttention_;
  std::vector<uint8_t> removedOpcodes_;
  std::vector<uint8_t> removedVpdPages_;
  bool keepsCommands_ = true;
  std::vector<SimCommandRecord> commands_;
  CommandWatcher watcher_;
  std::optional<SimCommandRecord> current_;
  std::unique_ptr<SimTper> tper_;
  std::mutex mutex_;
  std::atomic<bool> inFlight_{false};
  std::atomic<uint64_t> overlaps_{0};
};

// Copies a data-in response to the host: at most the allocation length and
// the host's buffer.
SimScsiOutcome simRespond(const SimScsiCommand& cmd, std::span<const uint8_t> response, uint64_t allocation);

// The outcome of an injected SCSI-side fault.
SimScsiOutcome simFaultOutcome(const SimFault& fault);

}  // namespace QordexSim
