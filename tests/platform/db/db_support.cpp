/*
 * Builds the shared people table for the tests: Guid zero-pads n to twelve digits (Guid(3) ends in
 * 000000000003), PeopleDefs marks NR as the key and gives AMOUNT precision 18, LoadPeople turns
 * each TPeopleRow into a row of those five columns, and Column reads one field down the cursor.
 */
#include "db_support.h"

QString Guid(int n)
{
    return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'));
}

std::vector<TFieldDef> PeopleDefs()
{
    std::vector<TFieldDef> defs{
        TFieldDef(QStringLiteral("NR"), ftGuid, 38), TFieldDef(QStringLiteral("NAME"), ftWideString, 50),
        TFieldDef(QStringLiteral("STATUS"), ftInteger), TFieldDef(QStringLiteral("AMOUNT"), ftBCD, 4),
        TFieldDef(QStringLiteral("VALUE_DATE"), ftDate)};
    defs[0].InKey = true;
    defs[3].Precision = 18;
    return defs;
}

void LoadPeople(TClientDataSet& ds, const std::vector<TPeopleRow>& rows)
{
    std::vector<std::vector<Variant>> data;
    for (const auto& r : rows) data.push_back({Variant(QString::fromLatin1(r.Nr)), r.Name, r.Status, r.Amount, r.Date});
    ds.LoadData(PeopleDefs(), std::move(data));
}

QStringList Column(TClientDataSet& ds, const QString& field)
{
    QStringList out;
    TBookmark b = ds.GetBookmark();
    ds.DisableControls();
    ds.First();
    while (!ds.Eof()) {
        TField* f = ds.FieldByName(field);
        out << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
        ds.Next();
    }
    // Controls stay disabled during the walk, and the old position is restored only if its
    // bookmark still exists.
    if (b.IsValid() && ds.BookmarkValid(b)) ds.GotoBookmark(b);
    ds.EnableControls();
    return out;
}
