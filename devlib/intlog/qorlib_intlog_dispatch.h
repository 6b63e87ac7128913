// Sections whose layout depends on the drive family.
//
// Some sections of the internal log record one value per head, and the
// RQ47 family has 20 heads where the others have 18. Such a section is a
// dispatcher: it picks the layout that serves the drive-model index when it
// is built, owns it (a second view of the same bytes of the container), and
// hands print and fillItems to it.
#pragma once

#include <memory>
#include <new>
#include <span>

#include "devlib/intlog/qorlib_intlog_section.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// The drive-model indexes each transport's sections serve: SATA families
// 0 (RQ41) to 7 (RQ47), SAS families 8 (RQ43) to 13 (RQ47). The families
// from RQ43 on are numbered alike on both.
template <class Base>
struct QorIntLogFamilies;

template <>
struct QorIntLogFamilies<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44> {
  static constexpr unsigned kFirst = 8;
  static constexpr unsigned kRq43 = 8;
  static constexpr unsigned kRq47 = 13;
};

template <>
struct QorIntLogFamilies<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44> {
  static constexpr unsigned kFirst = 0;
  static constexpr unsigned kRq43 = 2;
  static constexpr unsigned kRq47 = 7;
};

// True for the SATA sections, whose constructors differ from the SAS ones
// where only one transport's container passes an enable flag.
template <class Base>
inline constexpr bool kQorIntLogSata = QorIntLogFamilies<Base>::kFirst == 0;

// One layout and the model indexes it serves.
template <class Layout>
struct QorIntLogLayoutChoice {
  unsigned firstModel, lastModel;
  // A new layout over the window, or null when there is no memory for it.
  Layout* (*make)(QorBuffer& parent, unsigned offset, unsigned length);
};

template <class Layout, class Kind>
Layout* qorIntLogNewLayout(QorBuffer& parent, unsigned offset, unsigned length) {
  return new (std::nothrow) Kind(parent, offset, length);
}

// The per-head layouts: RQXX for the transport's families before RQ47.
template <class Base, class Layout, class Rqxx, class Rq47>
inline constexpr QorIntLogLayoutChoice<Layout> kQorIntLogHeadLayouts[] = {
    {QorIntLogFamilies<Base>::kFirst, QorIntLogFamilies<Base>::kRq47 - 1, qorIntLogNewLayout<Layout, Rqxx>},
    {QorIntLogFamilies<Base>::kRq47, QorIntLogFamilies<Base>::kRq47, qorIntLogNewLayout<Layout, Rq47>},
};

// The section over the window of parent, with the layout that choices give
// model. Throws code 7 when the window does not fit the parent, code 43
// when no layout serves model, code 8 when there is no memory for the
// layout; a status the layout's constructor throws (7 for a window shorter
// than the layout needs) passes unchanged.
template <class Base, class Layout>
class QorIntLogDispatcher : public Base {
 public:
  using Choices = std::span<const QorIntLogLayoutChoice<Layout>>;

  void print(void* out) override { layout_->print(out); }
  void fillItems(QorDevGenData<_QorDataItem>& items) override { layout_->fillItems(items); }

  Layout& layout() const { return *layout_; }

 protected:
  QorIntLogDispatcher(QorBuffer* parent, unsigned model, unsigned offset, unsigned length, Choices choices)
      : Base(parent, offset, length) {
    choose(*parent, model, offset, length, choices);
  }
  QorIntLogDispatcher(QorBuffer& parent, unsigned model, unsigned offset, unsigned length, Choices choices)
      : Base(parent, offset, length) {
    choose(parent, model, offset, length, choices);
  }

 private:
  void choose(QorBuffer& parent, unsigned model, unsigned offset, unsigned length, Choices choices) {
    for (const auto& choice : choices) {
      if (model < choice.firstModel || model > choice.lastModel) continue;
      layout_.reset(choice.make(parent, offset, length));
      if (layout_ == nullptr) qorIntLogThrow(8, Base::kStatusUnit, __LINE__);
      return;
    }
    qorIntLogThrow(43, Base::kStatusUnit, __LINE__);
  }

  std::unique_ptr<Layout> layout_;
};

}  // namespace DezozuDevlib

QORDEX_API_END
