#include "lib/Bus.h"

namespace ravset::sim {

// The built-in training bus: the wired meters, a Ravelin receiver at 20 with an empty list
// that hears three radio meters, and one Tamrix with six radio meters (three of them
// encrypted: the keys here are demo data, listed in the README). Raw values are counts
// of the VIF's unit: 0C 13 counts litres,
// 0C 06 counts kWh, 0C 0E counts MJ. See the README for what each meter is there to show.
QByteArray Bus::demoJson()
{
    return QByteArrayLiteral(R"({
  "meters": [
    {"address": 1, "id": "21400001", "manufacturer": "HTM", "version": "01", "medium": "04", "fcbRepeats": true,
     "records": [
       {"dif": "0C", "vif": "06", "value": 12345, "perHour": 2.5, "counter": true},
       {"dif": "0C", "vif": "14", "value": 45678, "perHour": 1},
       {"dif": "0B", "vif": "2D", "value": 15},
       {"dif": "0A", "vif": "5A", "value": 655},
       {"dif": "0A", "vif": "5E", "value": 421},
       {"dif": "04", "vif": "6D", "date": "now"}
     ]},
    {"address": 2, "id": "21400002", "manufacturer": "HTM", "version": "02", "medium": "04", "fcbRepeats": false,
     "records": [
       {"dif": "0C", "vif": "0E", "value": 48210, "perHour": 9, "counter": true},
       {"dif": "0C", "vif": "13", "value": 123456, "perHour": 40},
       {"dif": "42", "vif": "6C", "date": "2025-12-31"}
     ]},
    {"address": 3, "id": "21400003", "manufacturer": "HTM", "version": "03", "medium": "0C", "fcbRepeats": false,
     "records": [
       {"dif": "0C", "vif": "FB08", "value": 3456, "perHour": 0.2, "counter": true},
       {"dif": "0C", "vif": "13", "value": 98765, "perHour": 15}
     ]},
    {"address": 4, "id": "31500004", "manufacturer": "WTR", "version": "11", "medium": "07", "fcbRepeats": false,
     "records": [
       {"dif": "02", "vif": "6C", "date": "now"},
       {"dif": "0C", "vif": "13", "value": 84210, "perHour": 12, "counter": true},
       {"dif": "4C", "vif": "13", "value": 80000},
       {"dif": "42", "vif": "6C", "date": "2025-12-31"}
     ]},
    {"address": 5, "id": "31500005", "manufacturer": "BMT", "version": "12", "medium": "07", "fcbRepeats": false,
     "records": [
       {"dif": "0C", "vif": "13", "value": 2750, "perHour": 6, "counter": true},
       {"dif": "02", "vif": "FD17", "value": 0}
     ]},
    {"address": 6, "id": "41600006", "manufacturer": "ELS", "version": "21", "medium": "02", "fcbRepeats": true,
     "records": [
       {"dif": "0C", "vif": "04", "value": 987654, "perHour": 50, "counter": true},
       {"dif": "8C10", "vif": "04", "value": 612345, "perHour": 30},
       {"dif": "8C20", "vif": "04", "value": 375309, "perHour": 20},
       {"dif": "0B", "vif": "2B", "value": 1520},
       {"dif": "0A", "vif": "FD48", "value": 2301}
     ]},
    {"address": 7, "id": "51700007", "manufacturer": "GAS", "version": "31", "medium": "03", "fcbRepeats": true,
     "records": [
       {"dif": "0C", "vif": "14", "value": 345678, "perHour": 25, "counter": true},
       {"dif": "04", "vif": "6D", "date": "now"}
     ]},
    {"address": 8, "id": "61800008", "manufacturer": "HCA", "version": "04", "medium": "08", "fcbRepeats": false,
     "records": [
       {"dif": "0B", "vif": "6E", "value": 1234, "perHour": 0.5, "counter": true},
       {"dif": "4B", "vif": "6E", "value": 987},
       {"dif": "42", "vif": "6C", "date": "2025-12-31"}
     ]},
    {"address": 9, "id": "71900009", "manufacturer": "PRS", "version": "05", "medium": "18", "fcbRepeats": false,
     "records": [
       {"dif": "02", "vif": "68", "value": 2500, "counter": true},
       {"dif": "02", "vif": "65", "value": 2150}
     ]},
    {"address": 10, "id": "81000010", "manufacturer": "QVX", "version": "15", "medium": "07", "status": "80",
     "fcbRepeats": false, "counterMode": "C200",
     "records": [
       {"dif": "0C", "vif": "13", "value": 5000, "perRead": 7, "counter": true}
     ]},
    {"address": 11, "id": "91100011", "manufacturer": "APA", "version": "06", "medium": "07", "fcbRepeats": false,
     "records": [
       {"dif": "02", "vif": "FD17", "value": 0}
     ],
     "mfr": "A1000102030405060708090000000000000000",
     "mfrCounters": [{"offset": 11, "value": 123456, "perHour": 3}]},
    {"address": 12, "id": "12200012", "manufacturer": "ZPA", "version": "07", "medium": "02", "fcbRepeats": false,
     "records": [
       {"dif": "8410", "vif": "833B", "value": 1234567, "perHour": 400, "counter": true},
       {"dif": "2F"}, {"dif": "2F"},
       {"dif": "8420", "vif": "833B", "value": 765433, "perHour": 200},
       {"dif": "04", "vif": "6D", "date": "now"}
     ]},
    {"address": 13, "id": "13300013", "manufacturer": "HTM", "version": "08", "medium": "04", "fcbRepeats": false,
     "telegrams": [
       {"records": [
         {"dif": "0C", "vif": "06", "value": 7321, "perHour": 1.5, "counter": true},
         {"dif": "0C", "vif": "13", "value": 54321, "perHour": 10}
       ]},
       {"records": [
         {"dif": "4C", "vif": "06", "value": 7000},
         {"dif": "42", "vif": "6C", "date": "2025-12-31"}
       ]},
       {"records": [
         {"dif": "0D", "vif": "FD0C", "text": "RV3T"},
         {"dif": "02", "vif": "FD17", "value": 0}
       ]}
     ]},
    {"address": 14, "id": "15012034", "manufacturer": "WTR", "version": "11", "medium": "16", "fcbRepeats": false,
     "records": [
       {"dif": "0C", "vif": "13", "value": 11111, "perHour": 4, "counter": true}
     ]},
    {"address": 15, "id": "25012034", "manufacturer": "WTR", "version": "11", "medium": "16", "fcbRepeats": false,
     "records": [
       {"dif": "0C", "vif": "13", "value": 22222, "perHour": 4, "counter": true}
     ]}
  ],
  "ravelins": [
    {"address": 20, "id": "30200020", "manufacturer": "QVX", "version": "01", "medium": "0E",
     "entries": [],
     "radio": [
       {"id": "40100001", "manufacturer": "APA", "version": "01", "medium": "07",
        "records": [{"dif": "0C", "vif": "13", "value": 15321, "perHour": 3, "counter": true}]},
       {"id": "40100002", "manufacturer": "BMT", "version": "02", "medium": "16",
        "records": [{"dif": "0C", "vif": "13", "value": 7302, "perHour": 2, "counter": true}]},
       {"id": "40100003", "manufacturer": "DWZ", "version": "03", "medium": "04",
        "records": [{"dif": "0C", "vif": "06", "value": 2210, "perHour": 0.4, "counter": true}]}
     ]}
  ],
  "tamrix": [
    {"settings": {"wmod": "1", "nrol": "0", "wwrk": "0", "pito": "1"},
     "radioMeters": [
       {"manufacturer": "KAM", "id": "12345678", "version": 27, "deviceType": 22, "c": "44", "ci": "7A",
        "payload": "1A0000000413393000000259A00A", "periodMs": 2000},
       {"manufacturer": "TCH", "id": "87654321", "version": 148, "deviceType": 8, "c": "44", "ci": "72",
        "longId": "55443322", "payload": "2A0000002F2F0B6E12340000", "periodMs": 3000},
       {"manufacturer": "APA", "id": "00112233", "version": 5, "deviceType": 7, "c": "46", "ci": "7A",
        "payload": "3B0000000413E8030000", "periodMs": 5000},
       {"manufacturer": "QDS", "id": "31415926", "version": 3, "deviceType": 7, "ci": "7A",
        "records": "0413CD81010002FD170000", "key": "2B7E151628AED2A6ABF7158809CF4F3C", "rssi": 180,
        "periodMs": 4000},
       {"manufacturer": "EFE", "id": "99001122", "version": 1, "deviceType": 55, "ci": "72",
        "longId": "44556677", "longManufacturer": "SEN", "longVersion": 104, "longDeviceType": 6,
        "records": "0C13452301000A5A1005", "key": "4E5508544202058100DFEFA06B0934A5", "frameFormat": "A",
        "rssi": 150, "periodMs": 7000},
       {"manufacturer": "KAM", "id": "76543210", "version": 27, "deviceType": 22, "ci": "78", "ell": "8D",
        "records": "041339300000025B1400", "key": "000102030405060708090A0B0C0D0E0F", "rssi": 201,
        "periodMs": 6000}
     ]}
  ]
}
)");
}

} // namespace ravset::sim
