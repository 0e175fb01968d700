#pragma once
// Small fixtures shared by the dataset engine tests.
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataLink.h"
#include "platform/db/Provider.h"
#include <QStringList>
#include <memory>

// A table NR (GUID key), NAME, STATUS (integer), AMOUNT (BCD), VALUE_DATE (date), loaded with
// the given rows {nr, name, status, amount, date}.
struct TPeopleRow {
    const char* Nr;
    Variant Name;
    Variant Status;
    Variant Amount;
    Variant Date;
};
std::vector<TFieldDef> PeopleDefs();
void LoadPeople(TClientDataSet& ds, const std::vector<TPeopleRow>& rows);
// "{00000000-0000-0000-0000-00000000000n}"
QString Guid(int n);
// The NAME values of the dataset's rows in cursor order ("<null>" for Null), cursor restored.
QStringList Column(TClientDataSet& ds, const QString& field);

#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
