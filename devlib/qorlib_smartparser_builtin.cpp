// The SMART-parser definition built into the library. Its one device entry
// matches every drive and selects parser 0; parsers 1 and 2 are there for
// definition files that name them by index.
#include "devlib/qorlib_smartparser.h"

namespace DezozuDevlib {

namespace {

// The json delimiter of the raw string is needed: names such as "Erase Count (user data)" hold a
// closing parenthesis followed by a quote, which would end a raw string without a delimiter. The
// order of the parsers is their index, so a new table belongs at the end. The same id can carry
// another name in each table: 0xBB is "Uncorrectable Errors" in parser 0, "Non-disclosure" in
// parser 1 and "Reported Uncorrectable Errors" in parser 2. Within one table a repeated id would
// keep its first name. A syntax error here shows only at run time, as code 27 from
// qorlib_smart_parser_parse.
const char kBuiltinDefinition[] = R"json(
{
    "devices": [
        {"model": ".*", "firmware": ".*", "parser_index": "0"}
    ],
    "parsers": [
        {"attributes": [
            {"id": "0x01", "name": "Raw Read Error Rate"},
            {"id": "0x02", "name": "Throughput Performance"},
            {"id": "0x03", "name": "Spin-Up Time"},
            {"id": "0x04", "name": "Start/Stop Count"},
            {"id": "0x05", "name": "Re-allocated Sector Count"},
            {"id": "0x07", "name": "Seek Error Rate"},
            {"id": "0x08", "name": "Seek Time Performance"},
            {"id": "0x09", "name": "Power-On Hours Count"},
            {"id": "0x0A", "name": "Spin-up Retry Count"},
            {"id": "0x0C", "name": "Power Cycle Count"},
            {"id": "0x17", "name": "He Condition-1"},
            {"id": "0x18", "name": "He Condition-2"},
            {"id": "0x1B", "name": "MAMR Health Monitor"},
            {"id": "0xA7", "name": "SSD Protect Mode"},
            {"id": "0xA8", "name": "SATA Phy Error count"},
            {"id": "0xA9", "name": "Total Bad Block count"},
            {"id": "0xAA", "name": "Max Bad Block Count"},
            {"id": "0xAD", "name": "Erase Count (user data)"},
            {"id": "0xAE", "name": "Erase Count (System Data)"},
            {"id": "0xAF", "name": "Bad Cluster Count"},
            {"id": "0xB7", "name": "SATA DownShift"},
            {"id": "0xB8", "name": "End-End ED/C"},
            {"id": "0xB9", "name": "Head Stability"},
            {"id": "0xBB", "name": "Uncorrectable Errors"},
            {"id": "0xBC", "name": "Command Time Out"},
            {"id": "0xBD", "name": "HighFly Writes"},
            {"id": "0xBE", "name": "Airflow Temperature"},
            {"id": "0xBF", "name": "Shock Sensor Count"},
            {"id": "0xC0", "name": "Emergency Retract Cycle Count"},
            {"id": "0xC1", "name": "Load/Unload Cycle Count"},
            {"id": "0xC2", "name": "HDA Temperature"},
            {"id": "0xC4", "name": "Re-allocated Sector Event"},
            {"id": "0xC5", "name": "Current Pending Sector Count"},
            {"id": "0xC6", "name": "Offline Scan Uncorrectable Sector count"},
            {"id": "0xC7", "name": "Ultra DMA CRC Error Rate"},
            {"id": "0xDC", "name": "Disk Shift"},
            {"id": "0xDE", "name": "Loaded Hours"},
            {"id": "0xDF", "name": "Load Retry Count"},
            {"id": "0xE0", "name": "Load Friction"},
            {"id": "0xE2", "name": "Load in Time"},
            {"id": "0xF0", "name": "Total Host Writes / Write Head"},
            {"id": "0xF1", "name": "Total LBAs Written"},
            {"id": "0xF2", "name": "Total LBAs Read"},
            {"id": "0xF3", "name": "Total Media Writes / Refresh Count"},
            {"id": "0xF9", "name": "Non-Discloser"},
            {"id": "0xFE", "name": "Free Fall Sensor Event Count (optional)"}
        ]},
        {"attributes": [
            {"id": "0x01", "name": "Read Error Rate"},
            {"id": "0x02", "name": "Throughput Performance"},
            {"id": "0x03", "name": "Spin-up Time"},
            {"id": "0x05", "name": "Reallocated Sector Count"},
            {"id": "0x07", "name": "Seek Error Rate"},
            {"id": "0x08", "name": "Seek Time Performance"},
            {"id": "0x09", "name": "Power-on Hours Count"},
            {"id": "0x0A", "name": "Spin-up Retry Count"},
            {"id": "0x0C", "name": "Drive Power Cycle Count"},
            {"id": "0x17", "name": "He Condition-1"},
            {"id": "0x18", "name": "He Condition-2"},
            {"id": "0x1B", "name": "MAMR Health Monitor"},
            {"id": "0xA7", "name": "SSD Protect Mode"},
            {"id": "0xA8", "name": "SATA PHY Error Count"},
            {"id": "0xA9", "name": "Total Bad Block Count"},
            {"id": "0xAA", "name": "Max Bad Block Count"},
            {"id": "0xAD", "name": "Erase Count(User Data)"},
            {"id": "0xAE", "name": "Erase Count(System Data)"},
            {"id": "0xAF", "name": "Bad Cluster Count"},
            {"id": "0xBB", "name": "Non-disclosure"},
            {"id": "0xC0", "name": "Unexpected Power Loss Count"},
            {"id": "0xC2", "name": "Temperature"},
            {"id": "0xC5", "name": "Current Pending Sector Count"},
            {"id": "0xE8", "name": "Power Loss Protection Failure"},
            {"id": "0xF0", "name": "Write Head"},
            {"id": "0xF1", "name": "Host Writes"},
            {"id": "0xF2", "name": "Host Reads"},
            {"id": "0xF3", "name": "Refresh Count"}
        ]},
        {"attributes": [
            {"id": "0x01", "name": "Read Error Rate"},
            {"id": "0x05", "name": "Reallocated Sector Count"},
            {"id": "0x09", "name": "Power-on Hours Count"},
            {"id": "0x0C", "name": "Power Cycle Count"},
            {"id": "0x0D", "name": "Initial Bad Block"},
            {"id": "0x17", "name": "He Condition-1"},
            {"id": "0x18", "name": "He Condition-2"},
            {"id": "0x1B", "name": "MAMR Health Monitor"},
            {"id": "0xA7", "name": "SSD Protect Mode"},
            {"id": "0xA8", "name": "SATA PHY Error Count"},
            {"id": "0xA9", "name": "Total Bad Block Count"},
            {"id": "0xAD", "name": "Erase Count (User Data)"},
            {"id": "0xAE", "name": "Erase Count(System Data)"},
            {"id": "0xAF", "name": "Bad Cluster Count"},
            {"id": "0xBB", "name": "Reported Uncorrectable Errors"},
            {"id": "0xC0", "name": "Unexpected Power Loss Count"},
            {"id": "0xC2", "name": "Temperature"},
            {"id": "0xE7", "name": "Available Reserved Space"},
            {"id": "0xE8", "name": "Power Loss Protection Failure"},
            {"id": "0xE9", "name": "Media Wear-out Indicator"},
            {"id": "0xF1", "name": "Host Writes"},
            {"id": "0xF2", "name": "Host Reads"},
            {"id": "0xF3", "name": "Refresh Count"},
            {"id": "0xF9", "name": "NAND Write"}
        ]}
    ]
}
)json";

}  // namespace

// Gives out the static array itself, so the pointer stays valid for the whole run and must not be
// freed. No length comes with it; the text holds no NUL before its end, so strlen gives the length
// qorlib_smart_parser_parse asks for. Parsed there, ".*" matches even an empty model or firmware
// text. A text that is not well-formed UTF-8 matches nothing, but with builtIn set the index stays
// 0 and the same table is used. For example "0xC2" is read as 194 and maps to "HDA Temperature",
// unless names already holds 194.
const char* qorlib_smart_parser_builtin() { return kBuiltinDefinition; }

}  // namespace DezozuDevlib
