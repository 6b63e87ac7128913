// The "tcg" object of a simulated drive's description: the TPer it holds.
//
//   "tcg": {"ssc": "opal2", "base_comid": "0x07FE", "msid": "...", "psid": "...",
//           "pins": {"SID": "...", "User1": "..."}, "locking_sp_active": true,
//           "max_sessions": 1, "max_compacket_size": 2048, "try_limit": 5, "datastore_size": 131072, "datastore_feature": true,
//           "ports": [{"id": "0x00010001", "locked": false, "lock_on_reset": false}],
//           "faults": {"not_ready": false, "not_ready_polls": 0, "no_status_list": false, "malformed_atoms": false,
//                      "eos_answered_by_call": false, "method_status": 1,
//                      "method_status_for": "Authenticate"}}
//
// Keys: "ssc" ("opal1", "opal2", "pyrite", "pyrite2" (Pyrite 2.0),
// "enterprise" or "none" for a
// TPer that lists no SSC feature; "opal2"),
// "base_comid" (the ComID of session traffic, 0x07FE), "msid" and "psid"
// (the PINs the drive is made with), "pins" (C_PINs other than the MSID,
// by authority name; a named user is enabled), "locking_sp_active" (true),
// "max_sessions" (1), "max_compacket_size" (the MaxComPacketSize it
// announces and holds IF-SEND to, 2048; at least 512), "try_limit" (wrong proofs before an authority is
// locked out, 5; 0 for none), "datastore_size" (bytes of the DataStore
// table, 131072; 0 for no DataStore), "datastore_max" (the maximum total
// size Level 0 reports; the table's size), "datastore_feature" (whether Level 0
// lists the DataStore feature: by default Opal and Pyrite TPers do,
// Enterprise ones do not), "ports" (the maker's logical ports,
// each with "id", "locked" (false) and "lock_on_reset" (false); up to 31),
// "faults" (the fault switches, all off; "not_ready_polls" makes the
// response to StartSession and the long methods wait that many IF-RECVs;
// "method_status"
// fails every method call with that status, or only the method named by
// "method_status_for": "StartSession", "Authenticate" or a UID as hex text).
#pragma once

#include <rapidjson/document.h>

#include <string>

#include "sim/sim_tper.h"

namespace QordexSim {

// Reads the object; false with error naming the key that was wrong.
bool simReadTperConfig(const rapidjson::Value& v, SimTperConfig* config, std::string* error);

}  // namespace QordexSim
