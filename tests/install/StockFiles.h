// The dbExpress files as a freshly installed IDE ships them: other drivers'
// entries that every installer run must leave alone, byte for byte.
#pragma once

#include <string>

namespace quz::testing {

inline const std::string kStockDrivers =
    "[Installed Drivers]\r\n"
    "DB2=1\r\n"
    "Interbase=1\r\n"
    "MySQL=1\r\n"
    "\r\n"
    "[DB2]\r\n"
    "GetDriverFunc=getSQLDriverDB2\r\n"
    "LibraryName=dbexpdb2.dll\r\n"
    "VendorLib=db2cli.dll\r\n"
    "\r\n"
    "; stock InterBase driver\r\n"
    "[Interbase]\r\n"
    "GetDriverFunc=getSQLDriverINTERBASE\r\n"
    "LibraryName=dbexpint.dll\r\n"
    "VendorLib=gds32.dll\r\n"
    "Password=masterkey\r\n"
    "\r\n"
    "[MySQL]\r\n"
    "GetDriverFunc=getSQLDriverMYSQL\r\n"
    "LibraryName=dbexpmysql.dll\r\n";

inline const std::string kStockConnections =
    "[DB2Connection]\r\n"
    "DriverName=DB2\r\n"
    "Database=DBNAME\r\n"
    "\r\n"
    "[IBConnection]\r\n"
    "DriverName=Interbase\r\n"
    "Database=database.gdb\r\n"
    "Password=masterkey\r\n";

}  // namespace quz::testing
