/*
 * Checks TDMLookupData against a fake REST service: each test registers the tables the service
 * answers with, drives the module's Open, Refresh, Close and Locate calls, then inspects the rows
 * the queries hold and the requests the service received. The fixture installs a new fake service
 * for every test and hands the module the session connection, so request counts start at zero. The
 * cases cover reading a lookup only once, choice lists that drop rows with STATUS 2, refresh
 * cascades that touch only open queries, and lookups of the row valid on a date.
 */
#include "app/DMBasic.h"
#include "app/DMLookupData.h"
#include "data/ZMPRESTConnection.h"
#include "data/ZMPUniQuery.h"
#include "dmbasic_rest_support.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// One row of a fake lookup view; STATUS 2 marks the cancelled rows that the choice lists leave
// out, and extra holds the values of the extra columns in the order they are passed to LookupView.
struct LookupRow {
    int nr;
    QString text;
    int status;
    QJsonArray extra = {};   // values of the extra columns, in order
};

// A "V_LOOKUP_" view: NR, LOOKUPSTRING, ORDERFIELD, STATUS and the extra columns.
TFakeTable LookupView(const std::vector<LookupRow>& rows, const std::vector<TFakeColumn>& extraColumns = {})
{
    TFakeTable t;
    t.Columns = {{"NR", wire::Guid, true, false}, {"LOOKUPSTRING", wire::NVarChar},
                 {"ORDERFIELD", wire::NVarChar}, {"STATUS", wire::Int}};
    for (const TFakeColumn& c : extraColumns)
        t.Columns.push_back(c);
    for (const LookupRow& r : rows) {
        // Each row repeats its text as ORDERFIELD and appends its extra values after STATUS, so
        // those values must follow the order of extraColumns.
        QJsonArray a{Key(r.nr), r.text, r.text, r.status};
        for (const QJsonValue& v : r.extra)
            a.append(v);
        t.Rows.push_back(a);
    }
    return t;
}

// Reads LOOKUPSTRING from every row the dataset shows, from First to Eof, so a filtered query
// yields only its visible rows and the cursor is left at the end.
QStringList Texts(TDataSet* ds)
{
    QStringList out;
    ds->First();
    while (!ds->Eof()) {
        out << ds->FieldByName("LOOKUPSTRING")->AsString();
        ds->Next();
    }
    return out;
}

class LookupTest : public ::testing::Test {
protected:
    // A new fake service per test keeps request counts and tables apart; TearDown destroys the
    // module before the service is removed.
    void SetUp() override
    {
        FService = InstallFakeService();
        FLookup = std::make_unique<TDMLookupData>();
        FLookup->SetConnection(SessionConnection());
    }
    void TearDown() override
    {
        FLookup.reset();
        RemoveFakeService();
    }

    std::shared_ptr<TFakeRESTService> FService;
    std::unique_ptr<TDMLookupData> FLookup;
};

TEST_F(LookupTest, LookupIsReadOnceAndTheChoiceListHidesCancelledRows)
{
    FService->SetTable("V_LOOKUP_WORK_TYPES",
                       LookupView({{1, "Conseil", 1}, {2, "Ancien travail", 2}, {3, "Révision", 1}}));
    FLookup->OpenWorkTypes();
    FLookup->OpenWorkTypes();
    // The second OpenWorkTypes finds the query open and sends nothing; the choice list and the
    // full list both come from this single read.
    ASSERT_EQ(FService->CountOpens("V_LOOKUP_WORK_TYPES"), 1);
    EXPECT_EQ(FService->Requests.back().CommandText(), "SELECT * FROM V_LOOKUP_WORK_TYPES ORDER BY ORDERFIELD");

    EXPECT_EQ(Texts(FLookup->qryWorkTypes()), QStringList({"Conseil", "Révision"}));
    EXPECT_EQ(Texts(FLookup->qryAllWorkTypes()), QStringList({"Conseil", "Ancien travail", "Révision"}));
    // A time entry that points to the cancelled type still shows its text through the full list.
    EXPECT_EQ(FLookup->dtsAllWorkTypes()->DataSet()->Lookup("NR", Key(2), "LOOKUPSTRING"), Variant("Ancien travail"));
    EXPECT_TRUE(FLookup->dtsWorkTypes()->DataSet()->Lookup("NR", Key(2), "LOOKUPSTRING").IsNull());
    // The choice list's data source is the filtered query itself, which is why the cancelled type
    // cannot be found through it.
    EXPECT_EQ(FLookup->dtsWorkTypes()->DataSet(), FLookup->qryWorkTypes());
}

TEST_F(LookupTest, RefreshOfAClosedLookupSendsNothing)
{
    FService->SetTable("V_LOOKUP_WORK_TYPES", LookupView({{1, "Conseil", 1}}));
    // RefreshWorkTypes only rereads a lookup that is open, so here it neither sends a request nor
    // opens the query.
    FLookup->RefreshWorkTypes();
    EXPECT_TRUE(FService->Requests.empty());
    EXPECT_FALSE(FLookup->qryAllWorkTypes()->Active());
    FLookup->OpenWorkTypes();
    EXPECT_EQ(FService->CountOpens("V_LOOKUP_WORK_TYPES"), 1);
}

// A code-table module that edits the work types and names their refresh.
class TDMTestWorkTypes : public TDMBasicTable {
public:
    // The NR parameter starts Null so the module opens on no record, and its refresh method
    // rereads the work-type lookup; the lambda keeps the raw pointer, so the lookup module must
    // outlive this one.
    explicit TDMTestWorkTypes(TDMLookupData* lookup)
    {
        qryData()->SetSQL(QStringList{"SELECT * FROM T_WORK_TYPES WHERE NR = :NR"});
        TUniParameter* p = qryData()->Parameters().Add();
        p->SetName("NR");
        p->SetDataType(ftGuid);
        p->SetValue(Variant::Null());
        SetRefreshMethod([lookup] { lookup->RefreshWorkTypes(); });
    }
};

TEST_F(LookupTest, LookupIsReadAgainAfterItsModuleSaved)
{
    FService->SetTable("V_LOOKUP_WORK_TYPES", LookupView({{1, "Conseil", 1}}));
    TFakeTable table;
    table.Columns = {{"NR", wire::Guid, true, false}, {"DESIGNATION", wire::NVarChar, false, false},
                     {"STATUS", wire::Int, false, false}};
    FService->SetTable("T_WORK_TYPES", table);
    FLookup->OpenWorkTypes();

    TDMTestWorkTypes dm(FLookup.get());
    dm.OpenData();
    dm.InsertData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Nouveau type"));
    // What the service will list after the insert.
    FService->Table("V_LOOKUP_WORK_TYPES").Rows.push_back(QJsonArray{Key(9), "Nouveau type", "Nouveau type", 1});
    // Clearing here limits the counts below to what SaveData sends: one execute for the insert,
    // then one read of the lookup through the refresh method.
    FService->ClearRequests();

    dm.SaveData();

    EXPECT_EQ(FService->CountExecutes(), 1);
    EXPECT_EQ(FService->CountOpens("V_LOOKUP_WORK_TYPES"), 1);
    EXPECT_TRUE(FService->Requests.back().CommandText().contains("V_LOOKUP_WORK_TYPES"));
    EXPECT_EQ(Texts(FLookup->qryWorkTypes()), QStringList({"Conseil", "Nouveau type"}));
}

TEST_F(LookupTest, CustomersAreTheActiveCustomerAddressesReadFresh)
{
    const std::vector<TFakeColumn> extra = {{"IS_CUSTOMER", wire::Bit}};
    // IS_CUSTOMER is the one extra column; customers are the rows with IS_CUSTOMER true and STATUS
    // not 2, addresses every row with STATUS not 2.
    FService->SetTable("V_LOOKUP_ADDRESSES", LookupView({{1, "Client actif", 1, {true}},
                                                        {2, "Fournisseur", 1, {false}},
                                                        {3, "Client annulé", 2, {true}}},
                                                       extra));
    FLookup->OpenAddresses();
    EXPECT_EQ(Texts(FLookup->qryCustomers()), QStringList({"Client actif"}));
    EXPECT_EQ(Texts(FLookup->qryAddresses()), QStringList({"Client actif", "Fournisseur"}));

    FService->SetTable("V_LOOKUP_ADDRESSES", LookupView({{1, "Client actif", 1, {true}},
                                                        {2, "Fournisseur devenu client", 1, {true}},
                                                        {4, "Client récent", 1, {true}}},
                                                       extra));
    // After the refresh both filtered lists follow the new rows: the supplier turned customer and
    // the new row 4 join the customers.
    FLookup->RefreshAddresses();
    EXPECT_EQ(Texts(FLookup->qryCustomers()),
              QStringList({"Client actif", "Fournisseur devenu client", "Client récent"}));
    EXPECT_EQ(FLookup->dtsCustomers()->DataSet(), FLookup->qryCustomers());
}

TEST_F(LookupTest, RefreshCascadeReadsOpenQueriesInOrderAndLeavesClosedOnesClosed)
{
    FService->SetTable("V_LOOKUP_COMPANIES", LookupView({{1, "Fiduciaire", 1}}));
    FService->SetTable("V_LOOKUP_COS_EMS_WORK_FOR", LookupView({}));
    // Every view the cascade could read gets an empty table, since a table the fake service lacks
    // is answered with an error, as the failed-open test shows.
    for (const char* view : {"V_LOOKUP_EMS_ACS_VISIBLE", "V_LOOKUP_EMS_COS_VISIBLE", "V_LOOKUP_EMS_COS_WORK_FOR",
                             "V_LOOKUP_EMS_EMS_VISIBLE", "V_LOOKUP_EMS_MAS_VISIBLE", "V_LOOKUP_EMS_MAS_WORK_FOR",
                             "V_LOOKUP_EMS_BRS_VISIBLE"})
        FService->SetTable(view, LookupView({}));
    // This employee number is sent as @EMSNR by the employee-scoped queries, as checked at the
    // end.
    FLookup->SetEmployeeNr(Key(7));
    FLookup->OpenCompanies();
    FLookup->OpenEMSMASVisible();
    FLookup->OpenEMSACSVisible();
    FLookup->OpenCOSEMSWorkFor();
    FService->ClearRequests();

    // Only the open queries are read again, and in the module's own order: MAS was opened before
    // ACS yet is read after it, and BRS, never opened, stays closed.
    FLookup->RefreshCompanies();

    QStringList order;
    // Splitting "SELECT * FROM V_X ..." on spaces gives SELECT, *, FROM, then the view name as
    // section 3.
    for (const TFakeRequest& r : FService->Requests)
        order << r.CommandText().section(' ', 3, 3);
    EXPECT_EQ(order, QStringList({"V_LOOKUP_COMPANIES", "V_LOOKUP_COS_EMS_WORK_FOR", "V_LOOKUP_EMS_ACS_VISIBLE",
                                  "V_LOOKUP_EMS_MAS_VISIBLE"}));
    EXPECT_FALSE(FLookup->qryEMSBRSVisible()->Active());

    // The employee-scoped queries carry the employee.
    const TFakeRequest& mas = FService->Requests.back();
    EXPECT_EQ(mas.CommandText(),
              "SELECT * FROM V_LOOKUP_EMS_MAS_VISIBLE WHERE EMV_EMS_NR = @EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD");
    EXPECT_EQ(mas.Parameter("@EMSNR").toString(), Key(7));
}

TEST_F(LookupTest, RefreshAllReadsEveryOpenLookupAndNoClosedOne)
{
    FService->SetTable("V_LOOKUP_WORK_TYPES", LookupView({{1, "Conseil", 1}}));
    FService->SetTable("V_LOOKUP_CURRENCIES", LookupView({{1, "CHF", 1}}));
    FLookup->OpenWorkTypes();
    FLookup->OpenCurrencies();
    FService->ClearRequests();
    FLookup->RefreshAll();
    // Two requests for two open lookups: RefreshAll reads each open one once and opens none of the
    // others.
    EXPECT_EQ(FService->Requests.size(), 2u);
    EXPECT_EQ(FService->CountOpens("V_LOOKUP_CURRENCIES"), 1);
    EXPECT_EQ(FService->CountOpens("V_LOOKUP_WORK_TYPES"), 1);
    EXPECT_TRUE(FLookup->qryWorkTypes()->Active());
}

TEST_F(LookupTest, CloseClosesTheChoiceListsAndTheFullQuery)
{
    FService->SetTable("V_LOOKUP_ADDRESSES", LookupView({{1, "A", 1, {true}}}, {{"IS_CUSTOMER", wire::Bit}}));
    FLookup->OpenAddresses();
    // Closing the addresses closes both choice lists and the full query they filter, so the next
    // open counts as a second read.
    FLookup->CloseAddresses();
    EXPECT_FALSE(FLookup->qryCustomers()->Active());
    EXPECT_FALSE(FLookup->qryAddresses()->Active());
    EXPECT_FALSE(FLookup->qryAllAddresses()->Active());
    FLookup->OpenAddresses();   // read again on demand
    EXPECT_EQ(FService->CountOpens("V_LOOKUP_ADDRESSES"), 2);
    EXPECT_EQ(Texts(FLookup->qryCustomers()), QStringList({"A"}));
}

TEST_F(LookupTest, AFailedOpenStaysClosedAndIsTriedAgain)
{
    // No table: the service answers 500.
    EXPECT_ANY_THROW(FLookup->OpenFunctions());
    // The failed open leaves the query inactive, so the next OpenFunctions reads again instead of
    // treating the lookup as loaded.
    EXPECT_FALSE(FLookup->qryAllFunctions()->Active());
    FService->SetTable("V_LOOKUP_FUNCTIONS", LookupView({{1, "Associé", 1}}));
    FLookup->OpenFunctions();
    EXPECT_EQ(Texts(FLookup->qryFunctions()), QStringList({"Associé"}));
}

// --------------------------------------------------------------------- dated rows

TFakeTable Timetables(const std::vector<std::tuple<int, int, QString>>& rows)
{
    // Builds T_EMS_TIMETABLES rows of NR, employee and start date in the order given, with
    // WEEK_HOURS set to 40 plus NR.
    TFakeTable t;
    t.Columns = {{"NR", wire::Guid, true}, {"EMS_NR", wire::Guid}, {"VALUE_DATE", wire::Date},
                 {"WEEK_HOURS", wire::Float}};
    for (const auto& [nr, ems, date] : rows)
        t.Rows.push_back(QJsonArray{Key(nr), Key(ems), date, 40.0 + nr});
    return t;
}

// One expectation for LocateValidTimetable; row is only compared when found is true.
struct TimetableCase {
    const char* name;
    int employee;
    TDateTime date;
    bool found;
    int row;   // NR of the row found
};
// Gives gtest the case name to print in failure messages instead of the struct's raw bytes.
void PrintTo(const TimetableCase& c, std::ostream* os) { *os << c.name; }

// Adds the case parameter to LookupTest, so each case gets its own fake service and module.
class LookupValidTimetable : public LookupTest, public ::testing::WithParamInterface<TimetableCase> {};

TEST_P(LookupValidTimetable, FindsTheNewestRowStartingOnOrBeforeTheDate)
{
    // Ordered by employee, then newest first, as the query asks for.
    FService->SetTable("T_EMS_TIMETABLES", Timetables({{11, 1, "2024-07-01"}, {10, 1, "2024-01-01"},
                                                       {20, 2, "2030-01-01"},
                                                       {31, 3, "2024-12-01"}, {30, 3, "2024-06-01"}}));
    const TimetableCase& c = GetParam();
    EXPECT_EQ(FLookup->LocateValidTimetable(Key(c.employee), c.date), c.found);
    if (c.found) {
        EXPECT_EQ(FLookup->qryEMSTimetables()->FieldByName("NR")->Value(), Variant(Key(c.row)));
    }
    // The locate call reads the timetable table with a single request.
    EXPECT_EQ(FService->CountOpens("T_EMS_TIMETABLES"), 1);
}

// For employee 1, with rows starting 2024-07-01 (NR 11) and 2024-01-01 (NR 10), 2024-03-15 takes
// 10, 2024-08-01 takes 11 and 2024-07-01 itself takes 11, so the start day counts as valid;
// employee 2's only row starts in 2030, so 2026 finds nothing. Each name becomes the test-name
// suffix, so names must be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LookupValidTimetable, ::testing::Values(
    TimetableCase{"MarchTakesJanuary", 1, TDateTime::EncodeDate(2024, 3, 15), true, 10},
    TimetableCase{"AugustTakesJuly", 1, TDateTime::EncodeDate(2024, 8, 1), true, 11},
    TimetableCase{"FirstDayOfTheRow", 1, TDateTime::EncodeDate(2024, 7, 1), true, 11},
    TimetableCase{"BeforeEveryRow", 1, TDateTime::EncodeDate(2023, 12, 31), false, 0},
    TimetableCase{"OnlyRowStartsLater", 2, TDateTime::EncodeDate(2026, 1, 1), false, 0},
    TimetableCase{"LastEmployeeNewestRow", 3, TDateTime::EncodeDate(2025, 2, 1), true, 31},
    TimetableCase{"LastEmployeeOlderRow", 3, TDateTime::EncodeDate(2024, 7, 1), true, 30},
    TimetableCase{"LastEmployeeTooEarly", 3, TDateTime::EncodeDate(2024, 1, 1), false, 0},
    TimetableCase{"UnknownEmployee", 9, TDateTime::EncodeDate(2024, 7, 1), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, ValidTaxCodeRateUsesTheRatesTable)
{
    TFakeTable t;
    t.Columns = {{"NR", wire::Guid, true}, {"TAC_NR", wire::Guid}, {"VALUE_DATE", wire::Date}, {"RATE", wire::Float}};
    // Rows are given newest first for tax code 5, as the ORDER BY asks: 2023-12-31 falls before
    // the 2024 row and takes 7.7, while 2024-01-01 itself takes 8.1.
    t.Rows = {QJsonArray{Key(2), Key(5), "2024-01-01", 8.1}, QJsonArray{Key(1), Key(5), "2018-01-01", 7.7}};
    FService->SetTable("T_TAX_CODE_RATES", t);
    ASSERT_TRUE(FLookup->LocateValidTaxCodeRate(Key(5), TDateTime::EncodeDate(2023, 12, 31)));
    EXPECT_EQ(FLookup->qryTaxCodeRates()->FieldByName("RATE")->AsFloat(), 7.7);
    ASSERT_TRUE(FLookup->LocateValidTaxCodeRate(Key(5), TDateTime::EncodeDate(2024, 1, 1)));
    EXPECT_EQ(FLookup->qryTaxCodeRates()->FieldByName("RATE")->AsFloat(), 8.1);
    // A Null tax code finds no rate and returns false.
    EXPECT_FALSE(FLookup->LocateValidTaxCodeRate(Variant::Null(), TDateTime::EncodeDate(2024, 1, 1)));
    EXPECT_EQ(FService->Requests.front().CommandText(), "SELECT * FROM T_TAX_CODE_RATES ORDER BY TAC_NR, VALUE_DATE DESC");
}

TEST_F(LookupTest, PublicHolidaysForEveryCalendarOrForOne)
{
    TFakeTable t;
    t.Columns = {{"NR", wire::Guid, true}, {"LOOKUPSTRING", wire::NVarChar}, {"ORDERFIELD", wire::NVarChar},
                 {"STATUS", wire::Int}, {"HOLIDAY_DATE", wire::Date}, {"PHS_NR", wire::Guid},
                 {"DESIGNATION", wire::NVarChar}};
    // Rows with a Null PHS_NR hold for every calendar, the others only for calendar 50; on
    // 2024-12-26 both kinds exist, and calendar 50 gets its own name while 51 falls back to the
    // general one.
    t.Rows = {QJsonArray{Key(1), "", "", 1, "2024-08-01", QJsonValue(), "Fête nationale"},
              QJsonArray{Key(2), "", "", 1, "2024-01-02", Key(50), "Saint-Berchtold"},
              QJsonArray{Key(3), "", "", 1, "2024-12-26", Key(50), "Saint-Etienne (Vaud)"},
              QJsonArray{Key(4), "", "", 1, "2024-12-26", QJsonValue(), "Saint-Etienne"}};
    FService->SetTable("V_LOOKUP_PUBLIC_HOLIDAYS_DATES", t);

    const TDateTime august1 = TDateTime::EncodeDate(2024, 8, 1);
    const TDateTime january2 = TDateTime::EncodeDate(2024, 1, 2);
    const TDateTime december26 = TDateTime::EncodeDate(2024, 12, 26);
    EXPECT_TRUE(FLookup->IsPublicHolidayDateForPublicHoliday(Key(50), august1));   // every calendar
    EXPECT_TRUE(FLookup->IsPublicHolidayDateForPublicHoliday(Key(51), august1));
    EXPECT_TRUE(FLookup->IsPublicHolidayDateForPublicHoliday(Key(50), january2));
    EXPECT_FALSE(FLookup->IsPublicHolidayDateForPublicHoliday(Key(51), january2));
    EXPECT_FALSE(FLookup->IsPublicHolidayDateForPublicHoliday(Key(50), TDateTime::EncodeDate(2024, 8, 2)));
    // A time of day does not hide the holiday.
    EXPECT_TRUE(FLookup->IsPublicHolidayDateForPublicHoliday(Key(51), TDateTime(august1.Value() + 0.5)));

    EXPECT_EQ(FLookup->PublicHolidayDateNameForPublicHoliday(Key(50), december26), Variant("Saint-Etienne (Vaud)"));
    EXPECT_EQ(FLookup->PublicHolidayDateNameForPublicHoliday(Key(51), december26), Variant("Saint-Etienne"));
    EXPECT_EQ(FLookup->PublicHolidayDateNameForPublicHoliday(Key(51), august1), Variant("Fête nationale"));
    EXPECT_TRUE(FLookup->PublicHolidayDateNameForPublicHoliday(Key(51), january2).IsNull());
    // All these checks are answered from one read of the holiday view.
    EXPECT_EQ(FService->CountOpens("V_LOOKUP_PUBLIC_HOLIDAYS_DATES"), 1);
}

TEST_F(LookupTest, CurrencyRounding)
{
    const std::vector<TFakeColumn> extra = {{"ROUNDING", wire::Float}, {"DEFAULT_CURRENCY", wire::Bit}};
    struct Case { std::vector<LookupRow> rows; Variant currency; double rounding; };
    // Any case without a usable rounding gives 0.01: no currency and no default, a rounding of 0
    // or Null, an unknown currency, or a cancelled one (STATUS 2); a Null currency with a
    // DEFAULT_CURRENCY row takes that row's 0.05.
    const std::vector<Case> cases = {
        {{{1, "CHF", 1, {0.05, false}}, {2, "EUR", 1, {0.01, false}}}, Variant::Null(), 0.01},   // no default
        {{{1, "CHF", 1, {0.05, false}}}, Key(1), 0.05},
        {{{1, "CHF", 1, {0.05, true}}, {2, "EUR", 1, {0.1, false}}}, Variant::Null(), 0.05},     // the default's
        {{{1, "CHF", 1, {0.0, false}}}, Key(1), 0.01},                                            // 0 counts as unset
        {{{1, "CHF", 1, {QJsonValue(), false}}}, Key(1), 0.01},                                   // Null
        {{{1, "CHF", 1, {0.05, false}}}, Key(9), 0.01},                                           // unknown
        {{{1, "JPY", 2, {1.0, false}}}, Key(1), 0.01},                                            // cancelled
    };
    for (const Case& c : cases) {
        // A new service and module per case, since a module reads its lookup only once and would
        // otherwise answer every case from the first table.
        auto service = InstallFakeService();
        service->SetTable("V_LOOKUP_CURRENCIES", LookupView(c.rows, extra));
        TDMLookupData lookup;
        lookup.SetConnection(SessionConnection());
        // The currency is printed so a failing case can be told apart.
        EXPECT_DOUBLE_EQ(lookup.GetCurrencyRounding(c.currency), c.rounding) << c.currency.DebugText().toStdString();
    }
}

TEST_F(LookupTest, ConnectionIsHandedToEveryQuery)
{
    TZMPUniConnection other;
    FLookup->SetConnection(&other);
    EXPECT_EQ(FLookup->Connection(), &other);
    EXPECT_EQ(FLookup->qryAllWorkTypes()->Connection(), &other);
    EXPECT_EQ(FLookup->qryEMSTimetables()->Connection(), &other);
    // The days procedure stays on the session's connection.
    EXPECT_EQ(FLookup->spGetDaysWithTasks()->Connection(), SessionConnection());
    // The session connection is restored before other goes out of scope at the end of the test, so
    // during TearDown the module does not point at a destroyed connection.
    FLookup->SetConnection(SessionConnection());
}

} // namespace
