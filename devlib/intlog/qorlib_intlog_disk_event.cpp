// The "Disk Event Log" dispatcher of both transports.
#include "devlib/intlog/qorlib_intlog_disk_event.h"

#include <new>
#include <type_traits>

namespace DezozuDevlib {

namespace {

using SasBase = DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44;
using SataBase = DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44;

// None marks a model that the tables below do not list; the constructor turns it into code 43
// before a layout is made.
enum class Family { None, RQ44, RQ45, RQ47 };

struct FamilyOfModel {
  _QorDriveModel model;
  Family family;
};

// Neighbouring generations share a layout: RQ43 uses RQ44's and RQ46 uses RQ45's. A model of the
// other transport is not listed, so it ends as Family::None.
constexpr FamilyOfModel kSataFamilies[] = {
    {QOR_MODEL_SATA_RQ43, Family::RQ44},     {QOR_MODEL_SATA_RQ44, Family::RQ44},
    {QOR_MODEL_SATA_RQ45_THT, Family::RQ45}, {QOR_MODEL_SATA_RQ45_TKT, Family::RQ45},
    {QOR_MODEL_SATA_RQ46, Family::RQ45},     {QOR_MODEL_SATA_RQ47, Family::RQ47},
};
constexpr FamilyOfModel kSasFamilies[] = {
    {QOR_MODEL_SAS_RQ43, Family::RQ44},     {QOR_MODEL_SAS_RQ44, Family::RQ44},
    {QOR_MODEL_SAS_RQ45_PHT, Family::RQ45}, {QOR_MODEL_SAS_RQ45_PKT, Family::RQ45},
    {QOR_MODEL_SAS_RQ46, Family::RQ45},     {QOR_MODEL_SAS_RQ47, Family::RQ47},
};

template <class Base>
Family familyOf(_QorDriveModel model) {
  // Both arrays must keep the same number of entries, six now: only then do the two arms have one
  // array type for the reference to bind to. With different lengths they decay to pointers and the
  // range-for no longer compiles.
  const auto& families = std::is_same_v<Base, SasBase> ? kSasFamilies : kSataFamilies;
  for (const FamilyOfModel& entry : families)
    if (entry.model == model) return entry.family;
  return Family::None;
}

// The layout of family over the window; null when there is no memory for it.
template <class Base>
QorIntLogDiskEventLayout<Base>* newLayout(Family family, QorBuffer& parent, unsigned offset, unsigned size,
                                          bool userRetry) {
  switch (family) {
    case Family::RQ44:
      // userRetry is left out because no RQ44 row depends on it.
      return new (std::nothrow) QorIntLogPlainSection<Base, kQorIntLogDiskEventRQ44>(parent, offset, size);
    case Family::RQ45:
      return new (std::nothrow)
          QorIntLogFlaggedSection<Base, kQorIntLogDiskEventRQ45>(parent, offset, size, userRetry);
    case Family::RQ47:
      return new (std::nothrow)
          QorIntLogFlaggedSection<Base, kQorIntLogDiskEventRQ47>(parent, offset, size, userRetry);
    case Family::None:
      break;
  }
  return nullptr;
}

}  // namespace

template <class Base>
QorIntLogDiskEventSection<Base>::QorIntLogDiskEventSection(QorBuffer* parent, _QorDriveModel model,
                                                           unsigned offset, unsigned size, bool userRetry)
    : QorIntLogDiskEventSection(qorIntLogParentOf(parent, Base::kStatusUnit), model, offset, size, userRetry) {}

// A layout that does not fit throws its own code 7, which passes on as it
// is: the caller learns that the section was short, not that memory ran out.
template <class Base>
QorIntLogDiskEventSection<Base>::QorIntLogDiskEventSection(QorBuffer& parent, _QorDriveModel model,
                                                           unsigned offset, unsigned size, bool userRetry)
    : Base(parent, offset, size) {
  // Base has already accepted the window here, so a bad window is reported ahead of an unknown
  // model.
  Family family = familyOf<Base>(model);
  if (family == Family::None) qorIntLogThrow(43, Base::kStatusUnit, __LINE__);
  // Built on parent with the same offset, not on this section, so table offsets count from the
  // section's first byte.
  layout_.reset(newLayout<Base>(family, parent, offset, size, userRetry));
  // None was refused above, so null here means a failed allocation.
  if (layout_ == nullptr) qorIntLogThrow(8, Base::kStatusUnit, __LINE__);
}

template <class Base>
QorIntLogDiskEventSection<Base>::~QorIntLogDiskEventSection() = default;

template <class Base>
void QorIntLogDiskEventSection<Base>::print(void* out) {
  // Needs no null check: construction either set layout_ or threw.
  layout_->print(out);
}

template <class Base>
void QorIntLogDiskEventSection<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  layout_->fillItems(items);
}

// The member definitions live in this source file, so another Base needs its own line here to
// link.
template class QorIntLogDiskEventSection<SasBase>;
template class QorIntLogDiskEventSection<SataBase>;

}  // namespace DezozuDevlib
