// Simulated CSMI storage ports: their description in the drive set, and the
// requests a port refuses the way a controller driver does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "osl/host/csmi_ioctl.h"
#include "sim/sim_drive_set.h"
#include "testutil/sim_drives.h"

namespace {

using namespace QorWin;
using QordexSim::Bytes;
using QordexSim::SimDriveSet;

// The members of a drive object without the braces, so that onPhy() can add the "csmi" member and
// close the object.
const char kDrive[] = R"("type": "sata", "model": "M", "serial": "S", "firmware": "F", "lba_count": 1000)";

// ports is a complete JSON value with its own brackets, which lets a case pass "{}" where an array
// belongs. drives is the inside of an array: objects joined by commas, or nothing for an empty
// list.
std::string set(const std::string& ports, const std::string& drives = "") {
  return R"({"storage_ports": )" + ports + R"(, "drives": [)" + drives + "]}";
}
std::string onPhy(const std::string& place) { return std::string("{") + kDrive + R"(, "csmi": )" + place + "}"; }

TEST(SimCsmiPort, RefusesBadDescriptions) {
  struct Case {
    std::string json;
    int code;
    const char* where;
  };
  // Code 35 goes with a value of the wrong type or range, 29 with an unknown key and 30 with a
  // missing one. Phys are numbered from 0, so with "phys": 4 the phy 4 is already one too many. In
  // the last case both drives are valid alone, and the blame falls on the second to claim the phy.
  const Case cases[] = {
      {set("{}"), 35, "storage_ports: not an array"},
      {set("[7]"), 35, "storage_ports[0]: not an object"},
      {set(R"([{"phys": 0}])"), 35, "storage_ports[0].phys"},
      {set(R"([{"phys": 33}])"), 35, "storage_ports[0].phys"},
      {set(R"([{"colour": 1}])"), 29, "storage_ports[0].colour: unknown key"},
      {set(R"([{"raid_sets": [7]}])"), 35, "storage_ports[0].raid_sets[0]: not an array"},
      {set(R"([{"raid_sets": [[{"model": "NVMe"}]]}])"), 30, "raid_sets[0][0].sas_address: missing"},
      {set(R"([{"raid_sets": [[{"sas_address": "01 02"}]]}])"), 35, "raid_sets[0][0].sas_address"},
      {set(R"([{}])", onPhy(R"({"port": 0})")), 30, "drives[0].csmi: port and phy"},
      {set(R"([{}])", onPhy(R"({"port": 0, "phy": 32})")), 35, "drives[0].csmi.phy"},
      {set(R"([{}])", onPhy(R"({"port": 1, "phy": 0})")), 35, "drives[0].csmi.port: no such CSMI port"},
      {set(R"([{"csmi": false}])", onPhy(R"({"port": 0, "phy": 0})")), 35, "no such CSMI port"},
      {set(R"([{"phys": 4}])", onPhy(R"({"port": 0, "phy": 4})")), 35, "drives[0].csmi.phy: no such phy"},
      {set(R"([{}])", onPhy(R"({"port": 0, "phy": 1})") + "," + onPhy(R"({"port": 0, "phy": 1})")), 35,
       "drives[1].csmi.phy: taken by drives[0]"},
  };
  for (const Case& c : cases) {
    SimDriveSet drives;
    std::string error;
    qor_status_t status = SimDriveSet::parse(c.json, &drives, &error);
    EXPECT_EQ(qor_status_code(status), c.code) << c.json;
    // The text is searched for as a part of the message, so a case may give just the end of the
    // path or the reason.
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
  }
}

// One CSMI request on storage port `port` of the host; the return code of the
// header, or the OS error of a failed call (negated).
int64_t request(QordexSim::SimHost& host, size_t port, Bytes& buffer, uint32_t code, const char* signature,
                uint32_t ioctl_code = IOCTL_SCSI_MINIPORT) {
  uint32_t error = 0;
  QorHost::Handle h = host.open(QordexSim::SimHost::portPath(port).c_str(), &error);
  EXPECT_GT(h, 0);
  SRB_IO_CONTROL header{};
  header.HeaderLength = sizeof header;
  // Copies exactly 8 bytes, the size of the field: the signatures are seven characters plus the
  // terminating zero. A shorter literal would be read past its end.
  std::memcpy(header.Signature, signature, 8);
  header.ControlCode = code;
  // Length counts only what follows the header, so a 64-byte buffer with the 28-byte header gives
  // 36. The buffer must be at least as large as the header, or the unsigned subtraction wraps.
  header.Length = uint32_t(buffer.size() - sizeof header);
  std::memcpy(buffer.data(), &header, sizeof header);
  uint32_t returned = 0;
  // The same buffer serves as input and output, so the answer replaces the request and the caller
  // finds the data in place.
  bool ok = host.ioctl(h, ioctl_code, buffer.data(), uint32_t(buffer.size()), buffer.data(), uint32_t(buffer.size()),
                       &returned, &error);
  // Closed before the result is looked at, so a refused call does not leave the handle open.
  host.close(h);
  // The minus sign keeps the two kinds of failure apart: a negative result means the call itself
  // failed, while a result from the header means it went through and the port answered.
  if (!ok) return -int64_t(error);
  std::memcpy(&header, buffer.data(), sizeof header);
  return header.ReturnCode;
}

Bytes stpRequest(uint8_t phy, const uint8_t (&address)[8], uint8_t command) {
  // Starts as zeros. The header part stays empty here because request() fills it in.
  Bytes b(sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER));
  CSMI_SAS_STP_PASSTHRU p{};
  p.bPhyIdentifier = phy;
  std::memcpy(p.bDestinationSASAddress, address, 8);
  // A host-to-device register FIS: type 0x27, and bit 7 of byte 1 says that it carries a command.
  // Byte 2 is the command register.
  p.bCommandFIS[0] = 0x27;
  p.bCommandFIS[1] = 0x80;
  p.bCommandFIS[2] = command;
  p.uFlags = CSMI_SAS_STP_READ | CSMI_SAS_STP_PIO;
  std::memcpy(b.data() + offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, Parameters), &p, sizeof p);
  return b;
}

TEST(SimCsmiPort, RefusesWhatAControllerRefuses) {
  // Port 0 has four phys with a drive on phy 1 only and no RAID sets. Port 1 exists but does not
  // answer CSMI.
  QorTest::VirtualDrives drives(set(R"([{"phys": 4, "raid_sets": []}, {"csmi": false}])",
                                    onPhy(R"({"port": 0, "phy": 1})")));
  auto& host = drives.host();
  ASSERT_EQ(host.storagePortInterfaces().size(), 2u);
  ASSERT_TRUE(host.diskInterfaces().empty());
  EXPECT_EQ(host.open("\\\\.\\PHYSICALDRIVE0", nullptr), QorHost::kNoHandle) << "a phy drive is no disk";

  // The phy information names the SATA drive's address.
  Bytes phys(sizeof(CSMI_SAS_PHY_INFO_BUFFER));
  ASSERT_EQ(request(host, 0, phys, CC_CSMI_SAS_GET_PHY_INFO, "CSMISAS"), 0);
  CSMI_SAS_PHY_INFO_BUFFER info;
  std::memcpy(&info, phys.data(), sizeof info);
  EXPECT_EQ(info.Information.bNumberOfPhys, 4);
  EXPECT_EQ(info.Information.Phy[0].Attached.bDeviceType, CSMI_SAS_NO_DEVICE_ATTACHED);
  EXPECT_EQ(info.Information.Phy[1].Attached.bDeviceType, CSMI_SAS_END_DEVICE);
  EXPECT_EQ(info.Information.Phy[1].Attached.bTargetPortProtocol, CSMI_SAS_PROTOCOL_SATA);
  // The address is taken from the port's own answer, so the STP cases below don't depend on how
  // the simulation makes it up. The reference points into info, which must outlive the cases.
  const auto& address = info.Information.Phy[1].Attached.bSASAddress;
  const uint8_t wrong[8] = {0x50, 0, 0, 0, 0, 0, 0, 1};

  struct Case {
    const char* name;
    Bytes buffer;
    uint32_t code;
    const char* signature;
    size_t port;
    uint32_t ioctl_code;
    int64_t expected;
  };
  // The STP cases vary one thing at a time: phy 0 is empty, phy 4 is past the last one (3), and
  // the wrong address goes to the phy that does have a drive. Only the last case is right
  // throughout, and it carries command 0xE5 where the refused ones carry 0xEC.
  const Case cases[] = {
      {"not the miniport call", Bytes(204), 1, "CSMIALL", 0, IOCTL_SCSI_PASS_THROUGH, -EINVAL},
      {"a port deaf to CSMI", Bytes(204), 1, "CSMIALL", 1, IOCTL_SCSI_MINIPORT, -EINVAL},
      {"wrong signature", Bytes(204), 1, "CSMISAS", 0, IOCTL_SCSI_MINIPORT, CSMI_SAS_STATUS_INVALID_PARAMETER},
      {"short buffer", Bytes(100), 20, "CSMISAS", 0, IOCTL_SCSI_MINIPORT, CSMI_SAS_STATUS_INVALID_PARAMETER},
      {"unknown control code", Bytes(64), 60, "CSMIPHY", 0, IOCTL_SCSI_MINIPORT, CSMI_SAS_STATUS_BAD_CNTL_CODE},
      {"no RAID set 0", Bytes(200), 11, "CSMIARY", 0, IOCTL_SCSI_MINIPORT, CSMI_SAS_RAID_SET_OUT_OF_RANGE},
      {"STP to a phy without drive", stpRequest(0, address, 0xEC), 25, "CSMISAS", 0, IOCTL_SCSI_MINIPORT,
       CSMI_SAS_NO_SATA_DEVICE},
      {"STP beyond the phys", stpRequest(4, address, 0xEC), 25, "CSMISAS", 0, IOCTL_SCSI_MINIPORT,
       CSMI_SAS_PHY_DOES_NOT_EXIST},
      {"STP to another address", stpRequest(1, wrong, 0xEC), 25, "CSMISAS", 0, IOCTL_SCSI_MINIPORT,
       CSMI_SAS_STATUS_INVALID_PARAMETER},
      {"STP to the drive", stpRequest(1, address, 0xE5), 25, "CSMISAS", 0, IOCTL_SCSI_MINIPORT, 0},
  };
  for (const Case& c : cases) {
    // Works on a copy, since request() writes its header and the answer into the buffer and the
    // cases are const.
    Bytes buffer = c.buffer;
    EXPECT_EQ(request(host, c.port, buffer, c.code, c.signature, c.ioctl_code), c.expected) << c.name;
  }
  // Of all the requests above just one got as far as the drive, and its command, 0xE5, shows that
  // it was the accepted one. The refusals must happen in the port.
  ASSERT_EQ(drives.commands(0).size(), 1u);
  EXPECT_EQ(drives.commands(0)[0].ataCommand(), 0xE5);
}

}  // namespace
