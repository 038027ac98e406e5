/*
 * Runs parseConflictName over tables of file names and checks what it makes of each. The rows come
 * from copy() for names that must be recognised and notACopy() for names that must be refused, in
 * one list per sync service and one for other files. A single parameterised test takes a row at a
 * time: first whether the name is recognised at all, then the service, original name, date and
 * device read from it. To cover another name, add a row; the test body stays as it is.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "collection/SyncConflicts.h"
#include "support/CaseNames.h"

namespace korvani {
namespace {

using Service = ConflictName::Service;

// The members after matches have defaults so that a refused name needs only its first two values.
// They are compared only when matches is true.
struct NameCase {
    const char* fileName;
    bool matches;
    Service service = Service::Syncthing;
    const char* original = "";
    const char* date = "";
    // Still compared when empty: "12 (conflicted copy alice 2026-12-25 101500).dbs" must give an
    // empty device, not "alice".
    const char* device = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. The quotes keep the empty file name visible in a failure message.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.fileName << '"';
}

// The last three arguments have the same type, so the compiler does not notice when two are
// swapped.
NameCase copy(const char* fileName, Service service, const char* original, const char* date,
              const char* device = "") {
    return {fileName, true, service, original, date, device};
}

NameCase notACopy(const char* fileName) {
    return {fileName, false};
}

// GoogleTest allows only letters, digits and underscores in a case name, and no empty or repeated
// name within one list. A raw file name with its dots and spaces would not do, and neither would
// the "" in the last list.
std::string byFileName(const ::testing::TestParamInfo<NameCase>& info) {
    return test::caseName(info.param.fileName);
}

// Holds no state. The lists below attach to it by name, each under its own prefix.
class ConflictNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConflictNames, AreTakenForWhatTheySay) {
    const NameCase& c = GetParam();
    const std::optional<ConflictName> name = parseConflictName(c.fileName);
    // Has to be an ASSERT: the checks below dereference name, which must not happen when a copy
    // was expected and the optional is empty.
    ASSERT_EQ(name.has_value(), c.matches);
    if (!c.matches)
        return;
    EXPECT_EQ(name->service, c.service);
    EXPECT_EQ(name->original, c.original);
    EXPECT_EQ(name->date, c.date);
    EXPECT_EQ(name->device, c.device);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Syncthing, ConflictNames, ::testing::Values(
    copy("12.sync-conflict-20261225-101500-MFZWI3D.dbs", Service::Syncthing, "12.dbs",
         "2026-12-25", "MFZWI3D"),
    copy("dbase.sync-conflict-20270101-000000-7QX2K4P.dat", Service::Syncthing, "dbase.dat",
         "2027-01-01", "7QX2K4P"),
    copy("korvani.sync-conflict-20261231-235959-ABCDEFG.ini", Service::Syncthing,
         "korvani.ini", "2026-12-31", "ABCDEFG"),
    copy("0.sync-conflict-20260228-120000-Q5KA2WE.dbs", Service::Syncthing, "0.dbs",
         "2026-02-28", "Q5KA2WE"),
    copy("-7.sync-conflict-20260301-083000-Q5KA2WE.dbs", Service::Syncthing, "-7.dbs",
         "2026-03-01", "Q5KA2WE"),
    notACopy("12.sync-conflict.dbs"),
    notACopy("12.sync-conflict-20261225-101500-MFZWI3.dbs"),     // six-character device
    notACopy("12.sync-conflict-20261225-101500-MFZWI3DX.dbs"),   // eight
    notACopy("12.sync-conflict-20261225-101500-mfzwi3d.dbs"),    // lower case
    notACopy("12.sync-conflict-20261325-101500-MFZWI3D.dbs"),    // month 13
    notACopy("12.sync-conflict-20261200-101500-MFZWI3D.dbs"),    // day 0
    notACopy("12.sync-conflict-20261232-101500-MFZWI3D.dbs"),    // day 32
    notACopy("12.sync-conflict-20261225-241500-MFZWI3D.dbs"),    // hour 24
    notACopy("12.sync-conflict-20261225-106000-MFZWI3D.dbs"),    // minute 60
    notACopy("12.sync-conflict-20261225-101560-MFZWI3D.dbs"),    // second 60
    notACopy("12.sync-conflict-2026122-101500-MFZWI3D.dbs"),
    notACopy("12.sync-conflict-20261225-101500-MFZWI3D (1).dbs"),  // Syncthing counts none
    notACopy("12.sync-conflict-20261225-101500-MFZWI3D.dbs.tmp"),
    notACopy(".syncthing.12.dbs.tmp"),
    notACopy("notes.sync-conflict-20261225-101500-MFZWI3D.txt"),
    notACopy("012.sync-conflict-20261225-101500-MFZWI3D.dbs"),
    notACopy("+12.sync-conflict-20261225-101500-MFZWI3D.dbs"),
    notACopy("-0.sync-conflict-20261225-101500-MFZWI3D.dbs"),
    notACopy("99999999999.sync-conflict-20261225-101500-MFZWI3D.dbs"),
    notACopy("dbase.sync-conflict-20261225-101500-MFZWI3D.dbs"),
    notACopy("12.sync-conflict-20261225-101500-MFZWI3D.dat"),
    notACopy("Dbase.sync-conflict-20261225-101500-MFZWI3D.dat")), byFileName);

// Two forms are accepted: "(conflicted copy ...)" with an optional user before the date, and
// "_conflict-" with a compact date. The time must be there and be valid, but only the date is
// reported. A counter may follow the bracketed form after a space, from 1 up, and is dropped with
// the rest: "korvani (conflicted copy 2026-12-25 101500) (2).ini" gives "korvani.ini". The
// "_conflict-" form takes no counter.
INSTANTIATE_TEST_SUITE_P(Nextcloud, ConflictNames, ::testing::Values(
    copy("12 (conflicted copy 2026-12-25 101500).dbs", Service::Nextcloud, "12.dbs",
         "2026-12-25"),
    copy("12 (conflicted copy alice 2026-12-25 101500).dbs", Service::Nextcloud, "12.dbs",
         "2026-12-25"),
    copy("dbase (conflicted copy Alice Martin 2027-01-02 093612).dat", Service::Nextcloud,
         "dbase.dat", "2027-01-02"),
    copy("korvani (conflicted copy 2026-12-25 101500) (2).ini", Service::Nextcloud,
         "korvani.ini", "2026-12-25"),
    copy("12_conflict-20261225-101500.dbs", Service::Nextcloud, "12.dbs", "2026-12-25"),
    copy("dbase_conflict-20261109-235959.dat", Service::Nextcloud, "dbase.dat", "2026-11-09"),
    notACopy("12 (conflicted copy 2026-12-25).dbs"),
    notACopy("12 (conflicted copy 2026-12-25 1015).dbs"),
    notACopy("12 (conflicted copy 2026-13-25 101500).dbs"),
    notACopy("12 (conflicted copy 2026-12-25 251500).dbs"),
    notACopy("12 (conflicted copy alice2026-12-25 101500).dbs"),
    notACopy("12 (conflicted copy (alice) 2026-12-25 101500).dbs"),
    notACopy("12 (conflicted copy 2026-12-25 101500) (0).dbs"),
    notACopy("12 (conflicted copy 2026-12-25 101500)(1).dbs"),
    notACopy("12_conflict-20261225-101500 (1).dbs"),
    notACopy("12_conflict-20261225.dbs"),
    notACopy("12_conflict-20261225-101500-alice.dbs"),
    notACopy("report (conflicted copy 2026-12-25 101500).dbs")), byFileName);

// What sets these apart is an owner before "'s conflicted copy" and a date with no time after it.
// An empty owner is refused, and so is a name with neither owner nor time, which the Nextcloud
// list refuses too. Counters may have several digits, as (13) shows.
INSTANTIATE_TEST_SUITE_P(Dropbox, ConflictNames, ::testing::Values(
    copy("12 (Anna's conflicted copy 2026-12-25).dbs", Service::Dropbox, "12.dbs",
         "2026-12-25"),
    copy("dbase (Johns-MacBook-Pro's conflicted copy 2026-12-25).dat", Service::Dropbox,
         "dbase.dat", "2026-12-25"),
    copy("korvani (office pc's conflicted copy 2026-12-24) (1).ini", Service::Dropbox,
         "korvani.ini", "2026-12-24"),
    copy("12 (Anna's conflicted copy 2026-12-25) (13).dbs", Service::Dropbox, "12.dbs",
         "2026-12-25"),
    notACopy("12 (conflicted copy 2026-12-25).dbs"),
    notACopy("12 ('s conflicted copy 2026-12-25).dbs"),
    notACopy("12 (Anna's conflicted copy 2026-12-25 101500).dbs"),
    notACopy("12 (Anna's conflicted copy 2026-02-30x).dbs"),
    notACopy("12 (Anna's conflicted copy 2026-00-25).dbs"),
    notACopy("12 (Anna's conflicted copy 2026-12-25).dbs.bak")), byFileName);

// Names without a conflict marker, the program's own files among them. A plain counter as in "12
// (1).dbs" is not enough to make a conflict copy.
INSTANTIATE_TEST_SUITE_P(OtherFiles, ConflictNames, ::testing::Values(
    notACopy("12.dbs"),
    notACopy("dbase.dat"),
    notACopy("korvani.ini"),
    notACopy("notes (copy).dbs"),
    notACopy("12 (copy).dbs"),
    notACopy("12 (1).dbs"),
    notACopy("12.dbs.bak"),
    notACopy("12.dbs~"),
    notACopy(".~lock.12.dbs#"),
    notACopy("dbase.dat.tmp"),
    notACopy("12"),
    notACopy("")), byFileName);
// clang-format on

}  // namespace
}  // namespace korvani
