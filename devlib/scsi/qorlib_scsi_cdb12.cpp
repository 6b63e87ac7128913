// The 12-byte SCSI commands (READ DEFECT DATA: qorlib_scsi_cdb_defect.cpp).
#include "devlib/scsi/qorlib_scsi_cdbs.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Builds 12-byte CDBs for command discovery, the media serial number and the security protocols.
// The constructors pass traits, and where the command has fields of its own a table, to the base
// class and then store their arguments by name. The two security protocol commands go through one
// shared constructor and differ only in their traits. "OpAction" and "Length" are in neither table
// here, so they rely on the base class's layout.
constexpr unsigned kSecurityProtocolTimeout = 3600;

// 0xA3 and 0xAB are codes that several commands share; the service action picks the one meant, so
// it has to be set along with them.
constexpr QorScsiCmdTraits kReportOpCodes{0xA3, 1, kQorScsiDefaultTimeout, 110};
constexpr QorScsiCmdTraits kReadMediaSerial{0xAB, 1, kQorScsiDefaultTimeout, 108};
constexpr QorScsiCmdTraits kSecProtoIn{0xA2, 1, kSecurityProtocolTimeout, 174};
constexpr QorScsiCmdTraits kSecProtoOut{0xB5, 0, kSecurityProtocolTimeout, 173};

constexpr unsigned kReportOpCodesAction = 0x0C;
constexpr unsigned kReadMediaSerialAction = 0x01;

constexpr QorFieldSpec kReportOpCodesFields[] = {
    {"RCTD", 2, 1, qorBit(7)},
    {"Reporting Options", 2, 1, qorBits(0, 2)},
    {"Requested Operation Code", 3, 1},
    {"Requested Service Action", 4, 2},
};
// Values of the three-bit Reporting Options field, which tells the drive which of the two
// "Requested" fields to look at.
enum : unsigned { kReportAll = 0, kReportOneCommand = 1, kReportOneServiceAction = 2 };

// The length has a name of its own, "TLength", and takes all four bytes 6 to 9, so a uint32_t fits
// without loss.
constexpr QorFieldSpec kSecProtoFields[] = {
    {"SecProto", 1, 1}, {"SecProtoSpec", 2, 2}, {"Inc_512", 4, 1, qorBit(7)}, {"TLength", 6, 4}};

static_assert(qorLayoutValid(kReportOpCodesFields) && qorLayoutValid(kSecProtoFields));

}  // namespace

QorScsiCmdReportAllSupportedOpCode::QorScsiCmdReportAllSupportedOpCode(osl_bus_type bus)
    : QorScsiCmd12(bus, kReportOpCodes, kReportOpCodesFields) {
  setValue("OpAction", kReportOpCodesAction);
  // With this option the drive ignores the requested code and service action, so neither is set.
  setValue("Reporting Options", kReportAll);
}

QorScsiCmdReportSupportedOpCode::QorScsiCmdReportSupportedOpCode(osl_bus_type bus, uint8_t operationCode,
                                                                 uint16_t serviceAction, bool rctd,
                                                                 uint32_t allocationLength)
    : QorScsiCmd12(bus, kReportOpCodes, kReportOpCodesFields) {
  setValue("OpAction", kReportOpCodesAction);
  // RCTD makes the drive add a descriptor of the command's timeouts, for which allocationLength
  // needs extra room.
  setValue("RCTD", rctd);
  // Code 0x9E with service action 0x10 asks with option 2, while code 0x12 with service action 0
  // asks with option 1, where the service action field is ignored.
  setValue("Reporting Options", serviceAction != 0 ? kReportOneServiceAction : kReportOneCommand);
  setValue("Requested Operation Code", operationCode);
  setValue("Requested Service Action", serviceAction);
  setValue("Length", allocationLength);
}

QorScsiCmdReadMediaSerial::QorScsiCmdReadMediaSerial(osl_bus_type bus, uint32_t allocationLength)
    : QorScsiCmd12(bus, kReadMediaSerial) {
  setValue("OpAction", kReadMediaSerialAction);
  setValue("Length", allocationLength);
}

QorScsiCmdSecProto::QorScsiCmdSecProto(osl_bus_type bus, const QorScsiCmdTraits& traits, uint8_t securityProtocol,
                                       uint32_t transferLength, bool inc512, uint16_t protocolSpecific)
    : QorScsiCmd12(bus, traits, kSecProtoFields) {
  setValue("SecProto", securityProtocol);
  setValue("SecProtoSpec", protocolSpecific);
  setValue("Inc_512", inc512);
  // Stored as given: with inc512 the caller has already divided, so 4096 bytes are passed as 8,
  // and without it as 4096.
  setValue("TLength", transferLength);
}

QorScsiCmdSecProtoIn::QorScsiCmdSecProtoIn(osl_bus_type bus, uint8_t securityProtocol, uint32_t transferLength,
                                           bool inc512, uint16_t protocolSpecific)
    : QorScsiCmdSecProto(bus, kSecProtoIn, securityProtocol, transferLength, inc512, protocolSpecific) {}

// The traits carry the direction: 0xB5 sends data to the drive, where 0xA2 of the IN form returns
// it.
QorScsiCmdSecProtoOut::QorScsiCmdSecProtoOut(osl_bus_type bus, uint8_t securityProtocol, uint32_t transferLength,
                                             bool inc512, uint16_t protocolSpecific)
    : QorScsiCmdSecProto(bus, kSecProtoOut, securityProtocol, transferLength, inc512, protocolSpecific) {}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
