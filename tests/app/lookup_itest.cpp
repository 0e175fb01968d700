// The lookup cache and a code-table module against the local service and its demo tenant.
#include "app/DMBasic.h"
#include "app/DMLookupData.h"
#include "data/ConnectionManager.h"
#include "data/ZMPRESTConnection.h"
#include "data/ZMPUniQuery.h"
#include "lookup_service_support.h"
#include "platform/core/ZMPExceptions.h"

#include <gtest/gtest.h>

namespace {

// The employee key the lookup module is opened for in every test.
const char* const DupontEmployee = "{632BC4DB-21FF-5FB7-860F-C1C0FF9A38C8}";

class LookupServiceTest : public ::testing::Test {
protected:
    // Starts one local service for the whole suite and logs in to the demo tenant; if the service
    // fails to start, the login is skipped and each test skips itself in SetUp.
    static void SetUpTestSuite()
    {
        FService = new TLocalService();
        if (!FService->Started())
            return;
        // Set before the connection manager is freed and the endpoints are set, so anything
        // created afterwards sees the service's port.
        qputenv("KAVORO_LOCAL_PORT", QByteArray::number(FService->Port()));
        // Freeing the manager first drops any connection left from earlier, so the login starts
        // fresh.
        FreeConnectionManager();
        SetLocalEndpoints();
        ConnectionManager()->Login(QStringLiteral("DEMO"), QStringLiteral("jdupont"), QStringLiteral("Dupont-2024"));
    }
    static void TearDownTestSuite()
    {
        // Freed before the service is deleted, so the connection never outlives the service it
        // talks to.
        FreeConnectionManager();
        delete FService;
        FService = nullptr;
    }
    void SetUp() override
    {
        // Skipping here rather than in SetUpTestSuite reports the service's error on each test.
        if (!FService->Started())
            GTEST_SKIP() << FService->Error().toStdString();
        // Each test gets a fresh lookup module on the shared login connection, scoped to one
        // employee.
        FLookup = std::make_unique<TDMLookupData>();
        FLookup->SetConnection(ConnectionManager()->ADOConnection());
        FLookup->SetEmployeeNr(QString::fromLatin1(DupontEmployee));
    }

    static TLocalService* FService;
    std::unique_ptr<TDMLookupData> FLookup;
};

TLocalService* LookupServiceTest::FService = nullptr;

TEST_F(LookupServiceTest, EveryLookupOpensWithItsCommonColumns)
{
    TDMLookupData& l = *FLookup;
    // Each entry pairs a name for the failure message with the call that opens one lookup.
    const std::vector<std::pair<const char*, std::function<void()>>> opens = {
        {"AbsenceTypes", [&] { l.OpenAbsenceTypes(); }}, {"Accounts", [&] { l.OpenAccounts(); }},
        {"AddressContacts", [&] { l.OpenAddressContacts(); }}, {"AddressContactsDesig", [&] { l.OpenAddressContactsDesig(); }},
        {"AddressCriterias", [&] { l.OpenAddressCriterias(); }}, {"AddressTitles", [&] { l.OpenAddressTitles(); }},
        {"Addresses", [&] { l.OpenAddresses(); }}, {"ApplicationAddons", [&] { l.OpenApplicationAddons(); }},
        {"ChargesCategories", [&] { l.OpenChargesCategories(); }}, {"CHCStandardTextes", [&] { l.OpenCHCStandardTextes(); }},
        {"Companies", [&] { l.OpenCompanies(); }}, {"COSEMSWorkFor", [&] { l.OpenCOSEMSWorkFor(); }},
        {"Currencies", [&] { l.OpenCurrencies(); }}, {"CustomReportGroups", [&] { l.OpenCustomReportGroups(); }},
        {"DefaultTextes", [&] { l.OpenDefaultTextes(); }}, {"Employees", [&] { l.OpenEmployees(); }},
        {"EMSACSVisible", [&] { l.OpenEMSACSVisible(); }}, {"EMSBRSVisible", [&] { l.OpenEMSBRSVisible(); }},
        {"EMSCOSVisible", [&] { l.OpenEMSCOSVisible(); }}, {"EMSCOSWorkFor", [&] { l.OpenEMSCOSWorkFor(); }},
        {"EMSEMSVisible", [&] { l.OpenEMSEMSVisible(); }}, {"EMSMASVisible", [&] { l.OpenEMSMASVisible(); }},
        {"EMSMASWorkFor", [&] { l.OpenEMSMASWorkFor(); }}, {"EMSTimetables", [&] { l.OpenEMSTimetables(); }},
        {"Functions", [&] { l.OpenFunctions(); }}, {"Mandates", [&] { l.OpenMandates(); }},
        {"NumbersGenerator", [&] { l.OpenNumbersGenerator(); }}, {"PageSettings", [&] { l.OpenPageSettings(); }},
        {"PaymentTerms", [&] { l.OpenPaymentTerms(); }}, {"Profiles", [&] { l.OpenProfiles(); }},
        {"PublicHolidays", [&] { l.OpenPublicHolidays(); }}, {"PublicHolidaysDates", [&] { l.OpenPublicHolidaysDates(); }},
        {"TaxCodes", [&] { l.OpenTaxCodes(); }}, {"TaxCodeRates", [&] { l.OpenTaxCodeRates(); }},
        {"TimePricesTypes", [&] { l.OpenTimePricesTypes(); }}, {"WorkTypes", [&] { l.OpenWorkTypes(); }},
        {"WOTStandardTextes", [&] { l.OpenWOTStandardTextes(); }}, {"BankingRelationships", [&] { l.OpenBankingRelationships(); }},
        {"Countries", [&] { l.OpenCountries(); }}, {"SystemParameters", [&] { l.OpenSystemParameters(); }},
    };
    for (const auto& [name, open] : opens) {
        // An exception is recorded and the loop goes on, so one run reports every lookup that
        // fails to open.
        try {
            open();
        } catch (const Exception& e) {
            ADD_FAILURE() << name << ": " << e.Message().toStdString();
        }
    }
    // The columns this module and its readers rely on.
    const std::vector<std::pair<TDataSet*, QStringList>> columns = {
        {l.qryAllWorkTypes(), {"NR", "LOOKUPSTRING", "ORDERFIELD", "STATUS"}},
        {l.qryAllCurrencies(), {"NR", "LOOKUPSTRING", "ORDERFIELD", "STATUS", "ROUNDING", "DEFAULT_CURRENCY"}},
        {l.qryAllAddresses(), {"IS_CUSTOMER"}},
        {l.qryPublicHolidaysDates(), {"HOLIDAY_DATE", "PHS_NR", "DESIGNATION"}},
        {l.qryAllTaxCodes(), {"DEFAULT_TAX_CODE"}},
        {l.qryAllSystemParameters(), {"TYPE", "FOR_COMPANY", "REMARK"}},
        {l.qryEMSTimetables(), {"EMS_NR", "VALUE_DATE"}},
        {l.qryTaxCodeRates(), {"TAC_NR", "VALUE_DATE"}},
    };
    // FindField returns null for a missing column; the message names the dataset and the column.
    for (const auto& [ds, names] : columns)
        for (const QString& n : names)
            EXPECT_NE(ds->FindField(n), nullptr) << ds->Name().toStdString() << "." << n.toStdString();

    EXPECT_GT(l.qryWorkTypes()->RecordCount(), 0);
    EXPECT_GT(l.qryEMSEMSVisible()->RecordCount(), 0);   // an employee sees at least himself
    // The demo's default currency rounds to 0.05; its timetable starts on 1 January 2024.
    EXPECT_DOUBLE_EQ(l.GetCurrencyRounding(Variant::Null()), 0.05);
    const Variant dupont = QString::fromLatin1(DupontEmployee);
    EXPECT_TRUE(l.LocateValidTimetable(dupont, Date()));
    // The day before the timetable starts finds no valid timetable.
    EXPECT_FALSE(l.LocateValidTimetable(dupont, TDateTime::EncodeDate(2023, 12, 31)));
    // Everything is read again without an error, and stays open.
    l.RefreshAll();
    EXPECT_TRUE(l.qryWorkTypes()->Active());
    EXPECT_TRUE(l.qryCustomers()->Active());
}

TEST_F(LookupServiceTest, SystemParametersAndDaysComeFromTheProcedures)
{
    // Read with a Null company and the integer type; after this first read the value is cached
    // under the same three keys.
    const Variant minLength = FLookup->GetSystemParameter("USER_PASSWORD_MIN_LENGTH", Variant::Null(), sptInteger);
    // NVL gives 6 when the parameter is Null, so the check holds whether or not the demo sets it.
    EXPECT_GT(NVL(minLength, 6).AsInteger(), 0);
    EXPECT_TRUE(FLookup->SystemParametersCache()->KeyExists("USER_PASSWORD_MIN_LENGTH", Variant::Null(), sptInteger));

    const TDateTime today = Date();
    // Asks for three months starting at today's month and gets one day mask per month.
    const TLongWordArray masks = FLookup->GetDaysWithTasks(uint16_t(today.Year()), uint16_t(today.Month()), 3);
    EXPECT_EQ(masks.size(), 3u);
    // The demo gives Jean Dupont time entries today and on the first of the month.
    EXPECT_TRUE(FLookup->IsDayWithTasks(today));
    EXPECT_TRUE(FLookup->IsDayWithTasks(StartOfTheMonthDate(today)));
    // Days removed and added locally are seen at once.
    FLookup->RemoveDayWithTask(today);
    EXPECT_FALSE(FLookup->IsDayWithTasks(today));
    FLookup->AddDayWithTask(today);
    EXPECT_TRUE(FLookup->IsDayWithTasks(today));
}

// The work types as the code-table window edits them.
class TDMWorkTypesUnderTest : public TDMBasicTable {
public:
    // Code-table module on T_WORK_TYPES whose query selects one row by its key; after a save, its
    // refresh method reloads the work types in the given lookup module.
    explicit TDMWorkTypesUnderTest(TDMLookupData* lookup)
    {
        // NR is a 16-byte GUID parameter that starts Null, so OpenData returns no row and the
        // module is ready for an insert.
        qryData()->SetSQL(QStringList{"SELECT * FROM T_WORK_TYPES WHERE NR = :NR"});
        TUniParameter* p = qryData()->Parameters().Add();
        p->SetName("NR");
        p->SetDataType(ftGuid);
        p->SetSize(16);
        p->SetPrecision(255);
        p->SetValue(Variant::Null());
        SetTableName("T_WORK_TYPES");
        SetRefreshMethod([lookup] { lookup->RefreshWorkTypes(); });
    }
};

TEST_F(LookupServiceTest, SavedRecordAppearsInTheLookupAndARefusedSaveKeepsTheEdit)
{
    FLookup->OpenWorkTypes();
    const int before = FLookup->qryWorkTypes()->RecordCount();
    ASSERT_GT(before, 0);
    FLookup->qryAllWorkTypes()->First();
    const Variant existing = FLookup->qryAllWorkTypes()->FieldByName("NR")->Value();

    TDMWorkTypesUnderTest dm(FLookup.get());
    dm.OpenData();   // NR Null: opened empty to insert
    EXPECT_TRUE(dm.IsEmptyData());
    dm.InsertData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Type d'essai"));
    // The key generated for the insert, kept so it can be restored after the refused attempt.
    const Variant fresh = dm.qryData()->FieldByName("NR")->Value();

    // The key of an existing work type: the service refuses the insert.
    dm.qryData()->FieldByName("NR")->SetValue(existing);
    // The service's key violation comes back from SaveData as EZMPSqlError.
    EXPECT_THROW(dm.SaveData(), EZMPSqlError);
    // The failed save leaves the row in insert state, with the typed designation and no open
    // transaction, so the user can correct it.
    EXPECT_EQ(dm.State(), dsInsert);
    EXPECT_EQ(dm.qryData()->FieldByName("DESIGNATION")->AsString(), "Type d'essai");
    EXPECT_FALSE(ConnectionManager()->ADOConnection()->InTransaction());

    // Mended, the same row is saved, then found in the lookup.
    dm.qryData()->Edit();
    dm.qryData()->FieldByName("NR")->SetValue(fresh);
    dm.SaveData();
    EXPECT_EQ(dm.State(), dsBrowse);
    // The refresh method ran after the save, so the lookup now counts one more row.
    EXPECT_EQ(FLookup->qryWorkTypes()->RecordCount(), before + 1);
    // Looking up the new key returns the designation that was entered.
    EXPECT_EQ(FLookup->qryAllWorkTypes()->Lookup("NR", fresh, "LOOKUPSTRING"), Variant("Type d'essai"));
}

} // namespace
