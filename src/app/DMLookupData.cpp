/*
 * Holds a module of lookup datasets read from database views, plus two caches beside them. Most
 * views are read by an All query whose rows are copied into a clone filtered on STATUS <> 2. The
 * other views are single queries that filter in their SQL, and some of those take the current
 * employee number as :EMSNR. Each lookup has Open, Refresh and Close steps built on OpenPair or
 * OpenSingle, RefreshQuery and CloseDataSets: queries open on demand, Refresh reloads only open
 * ones, and some refreshes cascade into related queries. System parameter values are fetched one
 * at a time through a stored procedure and cached, while per-month bit masks of days with tasks
 * are fetched in batches of months. Changes to the day masks are announced by rewriting the
 * timestamp row of an in-memory dataset, and BeginUpdate/EndUpdate brackets hold those
 * announcements back.
 */
#include "app/DMLookupData.h"

#include "data/ConnectionManager.h"
#include "data/ZMPUniQuery.h"
#include "platform/core/Exception.h"
#include "platform/core/Guid.h"

#include <QHash>

// Module instance reached from elsewhere; it starts null, and the destructor resets it only when
// it still points at the instance being destroyed.
TDMLookupData* DMLookupData = nullptr;

// Maps a TSystemParameterType value to its French caption for display; any value outside the six
// listed types yields an empty string.
QString SystemParameterTypeCaption(int ParamType)
{
    switch (ParamType) {
    case sptString: return QStringLiteral("Chaîne de caractères");
    case sptInteger: return QStringLiteral("Entier");
    case sptFloat: return QStringLiteral("Virgule flottante");
    case sptBoolean: return QStringLiteral("Vrai/Faux");
    case sptDateTime: return QStringLiteral("Date et heure");
    case sptGUID: return QStringLiteral("Identifiant unique (GUID)");
    default: return QString();
    }
}

namespace {

// Two keys of the dated tables name the same record (GUID texts compared as GUIDs).
bool SameKey(const Variant& a, const Variant& b)
{
    // Null or empty on either side matches only when the other side is also null or empty, so an
    // empty key never matches a real row.
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
        return a.IsNullOrEmpty() && b.IsNullOrEmpty();
    if (a == b)
        return true;
    // Both sides are text: each is parsed as a GUID and the parsed values are compared, so two
    // texts spelling the same GUID differently still match; a text that fails to parse makes the
    // keys differ.
    if (a.IsString() && b.IsString()) {
        TGUID ga, gb;
        return TryStringToGUID(a.AsString(), ga) && TryStringToGUID(b.AsString(), gb) && ga == gb;
    }
    return false;
}

// Appends one parameter and returns it so the caller can chain SetValue; every parameter starts
// with a Null value, and precision is cut to 8 bits.
TUniParameter* AddParameter(TUniParameters& params, const char* name, TFieldType type, TUniParameterDirection direction,
                            int size = 0, int precision = 0)
{
    TUniParameter* p = params.Add();
    p->SetName(QString::fromLatin1(name));
    p->SetDataType(type);
    p->SetDirection(direction);
    p->SetSize(size);
    p->SetPrecision(uint8_t(precision));
    p->SetValue(Variant::Null());
    return p;
}

} // namespace

// ======================================================================= parameter cache

bool TDMLookupData::TSystemParameterKeyComparer::Equals(const TSystemParameterKey& Left,
                                                        const TSystemParameterKey& Right) const
{
    // Names compare without regard to case, so "Foo" and "FOO" with the same company and type are
    // one cache entry; company and type must be equal as stored.
    return Left.ParamName.toUpper() == Right.ParamName.toUpper() && Left.CosNr == Right.CosNr
           && Left.DataType == Right.DataType;
}

// Builds the hash in three chained steps, each seeding the next: the upper-cased name, the company
// converted to a GUID and taken as its 16 RFC 4122 bytes, then the raw DataType byte. Upper-casing
// here keeps the hash in line with the case-blind name test in Equals.
size_t TDMLookupData::TSystemParameterKeyComparer::GetHashCode(const TSystemParameterKey& Value) const
{
    const QString name = Value.ParamName.toUpper();
    // Hashes the UTF-16 storage, two bytes per QChar, so a three-letter name feeds six bytes.
    size_t h = qHashBits(name.constData(), size_t(name.size()) * sizeof(QChar), 0);
    const TGUID guid = VariantToGUID(Value.CosNr);
    const QByteArray guidBytes = guid.toRfc4122();
    h = qHashBits(guidBytes.constData(), size_t(guidBytes.size()), h);
    h = qHashBits(&Value.DataType, sizeof(Value.DataType), h);
    return h;
}

// Adapts the comparer to the function-object form the hashed FItems map takes for hashing.
size_t TDMLookupData::TSystemParametersCache::THash::operator()(const TSystemParameterKey& k) const
{
    return TSystemParameterKeyComparer().GetHashCode(k);
}

// Same adaptation for key equality.
bool TDMLookupData::TSystemParametersCache::TEqual::operator()(const TSystemParameterKey& a,
                                                               const TSystemParameterKey& b) const
{
    return TSystemParameterKeyComparer().Equals(a, b);
}

TDMLookupData::TSystemParametersCache::TSystemParametersCache() = default;
TDMLookupData::TSystemParametersCache::~TSystemParametersCache() = default;

void TDMLookupData::TSystemParametersCache::Clear() { FItems.clear(); }

// The key is name, company and type together, so the same name read as two different types gives
// two entries.
bool TDMLookupData::TSystemParametersCache::KeyExists(const QString& ParamName, const Variant& CosNr,
                                                      uint8_t DataType) const
{
    return FItems.count(TSystemParameterKey{ParamName, CosNr, DataType}) != 0;
}

// Throws rather than returning an empty value; callers check KeyExists first, as
// GetSystemParameter does.
Variant TDMLookupData::TSystemParametersCache::GetSystemParameter(const QString& ParamName, const Variant& CosNr,
                                                                  uint8_t DataType) const
{
    const auto it = FItems.find(TSystemParameterKey{ParamName, CosNr, DataType});
    if (it == FItems.end())
        throw Exception(QStringLiteral("SystemParameter not found (ParamName : %1, CosNr : %2, DataType : %3)")
                            .arg(ParamName, CosNr.AsString(), QString::number(DataType)));
    return it->second;
}

// Inserts or overwrites; a Null value is stored like any other, so a parameter with no value still
// counts as cached.
void TDMLookupData::TSystemParametersCache::UpdateSystemParameter(const QString& ParamName, const Variant& CosNr,
                                                                  uint8_t DataType, const Variant& Value)
{
    FItems[TSystemParameterKey{ParamName, CosNr, DataType}] = Value;
}

// ======================================================================== days cache

TDMLookupData::TDaysWithTasksCache::TDaysWithTasksCache() = default;
TDMLookupData::TDaysWithTasksCache::~TDaysWithTasksCache() = default;

void TDMLookupData::TDaysWithTasksCache::Clear() { FItems.clear(); }

// Keyed by year and month; the value is a 32-bit mask with bit 0 for day 1.
bool TDMLookupData::TDaysWithTasksCache::KeyExists(uint16_t Year, uint16_t Month) const
{
    return FItems.count(TDaysMonthKey::Create(Year, Month)) != 0;
}

// Throws when the month was never loaded; GetDaysWithTasks fills the month before it asks.
uint32_t TDMLookupData::TDaysWithTasksCache::GetDaysWithTasks(uint16_t Year, uint16_t Month) const
{
    const auto it = FItems.find(TDaysMonthKey::Create(Year, Month));
    if (it == FItems.end())
        throw Exception(QStringLiteral("Days with tasks not found (Year : %1, Month : %2)").arg(Year).arg(Month));
    return it->second;
}

// Inserts or overwrites the mask of one month.
void TDMLookupData::TDaysWithTasksCache::UpdateDaysWithTasks(uint16_t Year, uint16_t Month, uint32_t NewValue)
{
    FItems[TDaysMonthKey::Create(Year, Month)] = NewValue;
}

// ============================================================================ module

TDMLookupData::TDMLookupData(QObject* Owner) : QObject(Owner) { DataModuleCreate(); }

// Datasets are closed and caches freed before the unique_ptr members are destroyed.
TDMLookupData::~TDMLookupData()
{
    DataModuleDestroy();
    if (DMLookupData == this)
        DMLookupData = nullptr;
}

// Builds one query and its data source. Every query goes into FQueries so SetConnection reaches
// it; an employee-scoped query also gets an EMSNR GUID input parameter and goes into
// FEmployeeQueries so SetEmployeeNr can fill it. Both lists hold raw pointers whose owner is the
// Query unique_ptr.
void TDMLookupData::MakeQuery(std::unique_ptr<TZMPUniQuery>& Query, std::unique_ptr<TZMPDataSource>& Source,
                              const char* Name, const char* SQL, bool EmployeeScoped)
{
    Query = std::make_unique<TZMPUniQuery>();
    Query->SetName(QString::fromLatin1(Name));
    Query->SetSQL(QStringList{QString::fromLatin1(SQL)});
    if (EmployeeScoped) {
        AddParameter(Query->Parameters(), "EMSNR", ftGuid, pdInput, 16, 255);
        FEmployeeQueries.push_back(Query.get());
    }
    Source = std::make_unique<TZMPDataSource>();
    Source->SetDataSet(Query.get());
    FQueries.push_back(Query.get());
}

// Builds a filtered clone with no SQL and no connection: it gets rows only when OpenPair clones
// them from the full query, and the Filter text then hides rows of that copy.
void TDMLookupData::MakeClone(std::unique_ptr<TZMPUniDataSet>& Clone, std::unique_ptr<TZMPDataSource>& Source,
                              const char* Name, const char* Filter)
{
    Clone = std::make_unique<TZMPUniDataSet>();
    Clone->SetName(QString::fromLatin1(Name));
    Clone->SetFilter(QString::fromLatin1(Filter));
    Clone->SetFiltered(true);
    Source = std::make_unique<TZMPDataSource>();
    Source->SetDataSet(Clone.get());
}

// Resets the update counter and the pending flag before anything can announce, then creates both
// caches.
void TDMLookupData::DataModuleCreate()
{
    FDaysWithTasksUpdateCount = 0;
    FDaysWithTasksLastNeedUpdating = false;
    FSystemParametersCache = std::make_unique<TSystemParametersCache>();
    FDaysWithTasksCache = std::make_unique<TDaysWithTasksCache>();

    // Unlike the lookup queries, which take their connection from SetConnection, this procedure is
    // tied here to the ConnectionManager's ADO connection. @EmsNr is filled by SetEmployeeNr and
    // the four range parameters by GetDaysWithTasks.
    FspGetDaysWithTasks = std::make_unique<TZMPUniStoredProc>();
    FspGetDaysWithTasks->SetName(QStringLiteral("spGetDaysWithTasks"));
    FspGetDaysWithTasks->SetConnection(ConnectionManager()->ADOConnection());
    FspGetDaysWithTasks->SetProcedureName(QStringLiteral("P_GET_EMS_DAYS_WITH_TASKS"));
    TUniParameters& sp = FspGetDaysWithTasks->Parameters();
    AddParameter(sp, "@RETURN_VALUE", ftInteger, pdReturnValue, 0, 10);
    AddParameter(sp, "@EmsNr", ftGuid, pdInput, 16, 255);
    AddParameter(sp, "@YearFrom", ftInteger, pdInput, 0, 10);
    AddParameter(sp, "@MonthFrom", ftInteger, pdInput, 0, 10);
    AddParameter(sp, "@YearTo", ftInteger, pdInput, 0, 10);
    AddParameter(sp, "@MonthTo", ftInteger, pdInput, 0, 10);

    // In-memory one-row dataset holding the time of the last change to the day masks; it starts at
    // creation time and AnnounceDaysWithTasksChange rewrites that same row, so anything bound to
    // FdtsDaysWithTasksLastUpdate sees each announcement as a field change.
    FdsDaysWithTasksLastUpdate = std::make_unique<TZMPUniDataSet>();
    FdsDaysWithTasksLastUpdate->SetName(QStringLiteral("dsDaysWithTasksLastUpdate"));
    FdsDaysWithTasksLastUpdate->FieldDefs().Add(QStringLiteral("LAST_UPDATE_DATE"), ftDateTime);
    FdsDaysWithTasksLastUpdate->CreateDataSet();
    FdsDaysWithTasksLastUpdate->Append();
    FdsDaysWithTasksLastUpdate->FieldByName(QStringLiteral("LAST_UPDATE_DATE"))->SetValue(Now());
    FdsDaysWithTasksLastUpdate->Post();
    FdtsDaysWithTasksLastUpdate = std::make_unique<TZMPDataSource>();
    FdtsDaysWithTasksLastUpdate->SetDataSet(FdsDaysWithTasksLastUpdate.get());

    // Most lookups come in pairs: an All query reading the whole view and a clone of it filtered
    // on STATUS <> 2; a lookup with no All query filters the status in its SQL instead.
    MakeQuery(FqryAllAbsenceTypes, FdtsAllAbsenceTypes, "qryAllAbsenceTypes", "SELECT * FROM V_LOOKUP_ABSENCE_TYPES ORDER BY ORDERFIELD", false);
    MakeClone(FqryAbsenceTypes, FdtsAbsenceTypes, "qryAbsenceTypes", "STATUS <> 2");
    MakeQuery(FqryAllAccounts, FdtsAllAccounts, "qryAllAccounts", "SELECT * FROM V_LOOKUP_ACCOUNTS ORDER BY ORDERFIELD", false);
    MakeClone(FqryAccounts, FdtsAccounts, "qryAccounts", "STATUS <> 2");
    MakeQuery(FqryAddressContacts, FdtsAddressContacts, "qryAddressContacts", "SELECT * FROM V_LOOKUP_ADDRESS_CONTACTS WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAddressContactsDesig, FdtsAddressContactsDesig, "qryAddressContactsDesig", "SELECT * FROM V_LOOKUP_ADDRESS_CONTACTS_DESIG WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAllAddressCriterias, FdtsAllAddressCriterias, "qryAllAddressCriterias", "SELECT * FROM V_LOOKUP_ADDRESS_CRITERIAS ORDER BY ORDERFIELD", false);
    MakeClone(FqryAddressCriterias, FdtsAddressCriterias, "qryAddressCriterias", "STATUS <> 2");
    MakeQuery(FqryAddressTitles, FdtsAddressTitles, "qryAddressTitles", "SELECT * FROM V_LOOKUP_ADDRESS_TITLES WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAllAddresses, FdtsAllAddresses, "qryAllAddresses", "SELECT * FROM V_LOOKUP_ADDRESSES ORDER BY ORDERFIELD", false);
    MakeClone(FqryAddresses, FdtsAddresses, "qryAddresses", "STATUS <> 2");
    // Second clone of the same address rows, further narrowed to IS_CUSTOMER rows; OpenAddresses
    // clones both from qryAllAddresses.
    MakeClone(FqryCustomers, FdtsCustomers, "qryCustomers", "STATUS <> 2 AND IS_CUSTOMER");
    MakeQuery(FqryAllApplicationAddons, FdtsAllApplicationAddons, "qryAllApplicationAddons", "SELECT * FROM V_LOOKUP_APPLICATION_ADDONS ORDER BY ORDERFIELD", false);
    MakeClone(FqryApplicationAddons, FdtsApplicationAddons, "qryApplicationAddons", "STATUS <> 2");
    MakeQuery(FqryAllChargesCategories, FdtsAllChargesCategories, "qryAllChargesCategories", "SELECT * FROM V_LOOKUP_CHARGES_CATEGORIES ORDER BY ORDERFIELD", false);
    MakeClone(FqryChargesCategories, FdtsChargesCategories, "qryChargesCategories", "STATUS <> 2");
    MakeQuery(FqryCHCStandardTextes, FdtsCHCStandardTextes, "qryCHCStandardTextes", "SELECT * FROM V_LOOKUP_CHC_STANDARD_TEXTES WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAllCompanies, FdtsAllCompanies, "qryAllCompanies", "SELECT * FROM V_LOOKUP_COMPANIES ORDER BY ORDERFIELD", false);
    MakeClone(FqryCompanies, FdtsCompanies, "qryCompanies", "STATUS <> 2");
    MakeQuery(FqryCOSEMSWorkFor, FdtsCOSEMSWorkFor, "qryCOSEMSWorkFor", "SELECT * FROM V_LOOKUP_COS_EMS_WORK_FOR WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAllCurrencies, FdtsAllCurrencies, "qryAllCurrencies", "SELECT * FROM V_LOOKUP_CURRENCIES ORDER BY ORDERFIELD", false);
    MakeClone(FqryCurrencies, FdtsCurrencies, "qryCurrencies", "STATUS <> 2");
    MakeQuery(FqryAllCustomReportGroups, FdtsAllCustomReportGroups, "qryAllCustomReportGroups", "SELECT * FROM V_LOOKUP_CUSTOM_REPORT_GROUPS ORDER BY ORDERFIELD", false);
    MakeClone(FqryCustomReportGroups, FdtsCustomReportGroups, "qryCustomReportGroups", "STATUS <> 2");
    MakeQuery(FqryAllDefaultTextes, FdtsAllDefaultTextes, "qryAllDefaultTextes", "SELECT * FROM V_LOOKUP_DEFAULT_TEXTES ORDER BY ORDERFIELD", false);
    MakeClone(FqryDefaultTextes, FdtsDefaultTextes, "qryDefaultTextes", "STATUS <> 2");
    MakeQuery(FqryAllEmployees, FdtsAllEmployees, "qryAllEmployees", "SELECT * FROM V_LOOKUP_EMPLOYEES ORDER BY ORDERFIELD", false);
    MakeClone(FqryEmployees, FdtsEmployees, "qryEmployees", "STATUS <> 2");
    // The next seven queries take the current employee through :EMSNR (true flag), each compared
    // against the employee key column its view provides.
    MakeQuery(FqryEMSACSVisible, FdtsEMSACSVisible, "qryEMSACSVisible", "SELECT * FROM V_LOOKUP_EMS_ACS_VISIBLE WHERE EMV_EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    MakeQuery(FqryEMSBRSVisible, FdtsEMSBRSVisible, "qryEMSBRSVisible", "SELECT * FROM V_LOOKUP_EMS_BRS_VISIBLE WHERE EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    MakeQuery(FqryEMSCOSVisible, FdtsEMSCOSVisible, "qryEMSCOSVisible", "SELECT * FROM V_LOOKUP_EMS_COS_VISIBLE WHERE EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    MakeQuery(FqryEMSCOSWorkFor, FdtsEMSCOSWorkFor, "qryEMSCOSWorkFor", "SELECT * FROM V_LOOKUP_EMS_COS_WORK_FOR WHERE EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    MakeQuery(FqryEMSEMSVisible, FdtsEMSEMSVisible, "qryEMSEMSVisible", "SELECT * FROM V_LOOKUP_EMS_EMS_VISIBLE WHERE EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    MakeQuery(FqryEMSMASVisible, FdtsEMSMASVisible, "qryEMSMASVisible", "SELECT * FROM V_LOOKUP_EMS_MAS_VISIBLE WHERE EMV_EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    MakeQuery(FqryEMSMASWorkFor, FdtsEMSMASWorkFor, "qryEMSMASWorkFor", "SELECT * FROM V_LOOKUP_EMS_MAS_WORK_FOR WHERE EMW_EMS_NR = :EMSNR AND STATUS <> 2 ORDER BY ORDERFIELD", true);
    // Reads the table itself, sorted by employee then newest VALUE_DATE first; LocateValidDatedRow
    // relies on that order to find the timetable valid on a date.
    MakeQuery(FqryEMSTimetables, FdtsEMSTimetables, "qryEMSTimetables", "SELECT * FROM T_EMS_TIMETABLES ORDER BY EMS_NR, VALUE_DATE DESC", false);
    MakeQuery(FqryAllFunctions, FdtsAllFunctions, "qryAllFunctions", "SELECT * FROM V_LOOKUP_FUNCTIONS ORDER BY ORDERFIELD", false);
    MakeClone(FqryFunctions, FdtsFunctions, "qryFunctions", "STATUS <> 2");
    MakeQuery(FqryAllMandates, FdtsAllMandates, "qryAllMandates", "SELECT * FROM V_LOOKUP_MANDATES ORDER BY ORDERFIELD", false);
    MakeClone(FqryMandates, FdtsMandates, "qryMandates", "STATUS <> 2");
    MakeQuery(FqryAllNumbersGenerator, FdtsAllNumbersGenerator, "qryAllNumbersGenerator", "SELECT * FROM V_LOOKUP_NUMBERS_GENERATOR ORDER BY ORDERFIELD", false);
    MakeClone(FqryNumbersGenerator, FdtsNumbersGenerator, "qryNumbersGenerator", "STATUS <> 2");
    MakeQuery(FqryAllPageSettings, FdtsAllPageSettings, "qryAllPageSettings", "SELECT * FROM V_LOOKUP_PAGE_SETTINGS ORDER BY ORDERFIELD", false);
    MakeClone(FqryPageSettings, FdtsPageSettings, "qryPageSettings", "STATUS <> 2");
    MakeQuery(FqryAllPaymentTerms, FdtsAllPaymentTerms, "qryAllPaymentTerms", "SELECT * FROM V_LOOKUP_PAYMENT_TERMS ORDER BY ORDERFIELD", false);
    MakeClone(FqryPaymentTerms, FdtsPaymentTerms, "qryPaymentTerms", "STATUS <> 2");
    MakeQuery(FqryAllProfiles, FdtsAllProfiles, "qryAllProfiles", "SELECT * FROM V_LOOKUP_PROFILES ORDER BY ORDERFIELD", false);
    MakeClone(FqryProfiles, FdtsProfiles, "qryProfiles", "STATUS <> 2");
    MakeQuery(FqryAllPublicHolidays, FdtsAllPublicHolidays, "qryAllPublicHolidays", "SELECT * FROM V_LOOKUP_PUBLIC_HOLIDAYS ORDER BY ORDERFIELD", false);
    MakeClone(FqryPublicHolidays, FdtsPublicHolidays, "qryPublicHolidays", "STATUS <> 2");
    MakeQuery(FqryPublicHolidaysDates, FdtsPublicHolidaysDates, "qryPublicHolidaysDates", "SELECT * FROM V_LOOKUP_PUBLIC_HOLIDAYS_DATES WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAllTaxCodes, FdtsAllTaxCodes, "qryAllTaxCodes", "SELECT * FROM V_LOOKUP_TAX_CODES ORDER BY ORDERFIELD", false);
    MakeClone(FqryTaxCodes, FdtsTaxCodes, "qryTaxCodes", "STATUS <> 2");
    // Same key-then-newest-date order, used by LocateValidTaxCodeRate.
    MakeQuery(FqryTaxCodeRates, FdtsTaxCodeRates, "qryTaxCodeRates", "SELECT * FROM T_TAX_CODE_RATES ORDER BY TAC_NR, VALUE_DATE DESC", false);
    MakeQuery(FqryAllTimePricesTypes, FdtsAllTimePricesTypes, "qryAllTimePricesTypes", "SELECT * FROM V_LOOKUP_TIME_PRICES_TYPES ORDER BY ORDERFIELD", false);
    MakeClone(FqryTimePricesTypes, FdtsTimePricesTypes, "qryTimePricesTypes", "STATUS <> 2");
    MakeQuery(FqryAllWorkTypes, FdtsAllWorkTypes, "qryAllWorkTypes", "SELECT * FROM V_LOOKUP_WORK_TYPES ORDER BY ORDERFIELD", false);
    MakeClone(FqryWorkTypes, FdtsWorkTypes, "qryWorkTypes", "STATUS <> 2");
    MakeQuery(FqryWOTStandardTextes, FdtsWOTStandardTextes, "qryWOTStandardTextes", "SELECT * FROM V_LOOKUP_WOT_STANDARD_TEXTES WHERE STATUS <> 2 ORDER BY ORDERFIELD", false);
    MakeQuery(FqryAllBankingRelationships, FdtsAllBankingRelationships, "qryAllBankingRelationships", "SELECT * FROM V_LOOKUP_BANKING_RELATIONSHIPS ORDER BY ORDERFIELD", false);
    MakeClone(FqryBankingRelationships, FdtsBankingRelationships, "qryBankingRelationships", "STATUS <> 2");
    MakeQuery(FqryAllCountries, FdtsAllCountries, "qryAllCountries", "SELECT * FROM V_LOOKUP_COUNTRIES ORDER BY ORDERFIELD", false);
    MakeClone(FqryCountries, FdtsCountries, "qryCountries", "STATUS <> 2");
    MakeQuery(FqryAllSystemParameters, FdtsAllSystemParameters, "qryAllSystemParameters", "SELECT * FROM V_LOOKUP_SYSTEM_PARAMETERS ORDER BY ORDERFIELD", false);
    MakeClone(FqrySystemParameters, FdtsSystemParameters, "qrySystemParameters", "STATUS <> 2");
}

void TDMLookupData::DataModuleDestroy()
{
    // Clones first: they read the rows of their full query.
    CloseAbsenceTypes();
    CloseAccounts();
    CloseAddressContacts();
    CloseAddressContactsDesig();
    CloseAddressCriterias();
    CloseAddressTitles();
    CloseAddresses();
    CloseApplicationAddons();
    CloseChargesCategories();
    CloseCHCStandardTextes();
    CloseCompanies();
    CloseCOSEMSWorkFor();
    CloseCurrencies();
    CloseCustomReportGroups();
    CloseDefaultTextes();
    CloseEmployees();
    CloseEMSACSVisible();
    CloseEMSBRSVisible();
    CloseEMSCOSVisible();
    CloseEMSCOSWorkFor();
    CloseEMSEMSVisible();
    CloseEMSMASVisible();
    CloseEMSMASWorkFor();
    CloseEMSTimetables();
    CloseFunctions();
    CloseMandates();
    CloseNumbersGenerator();
    ClosePageSettings();
    ClosePaymentTerms();
    CloseProfiles();
    ClosePublicHolidays();
    ClosePublicHolidaysDates();
    CloseTaxCodes();
    CloseTaxCodeRates();
    CloseTimePricesTypes();
    CloseWorkTypes();
    CloseWOTStandardTextes();
    CloseBankingRelationships();
    CloseCountries();
    CloseSystemParameters();
    // Caches go last, after every dataset is closed; both members stay null until the object is
    // destroyed.
    FDaysWithTasksCache.reset();
    FSystemParametersCache.reset();
}

void TDMLookupData::SetConnection(TZMPUniConnection* Value)
{
    // The same connection again does nothing; otherwise every query in FQueries gets it, open or
    // not. spGetDaysWithTasks is not in FQueries and keeps its connection from creation, while
    // GetSystemParameter reads FConnection on each call.
    if (Value == FConnection)
        return;
    FConnection = Value;
    for (TZMPUniQuery* q : FQueries)
        q->SetConnection(Value);
}

void TDMLookupData::SetEmployeeNr(const Variant& Value)
{
    // The same employee again returns early, so no cache is cleared and nothing is announced.
    if (Value == FEmployeeNr)
        return;
    FEmployeeNr = Value;
    for (TZMPUniQuery* q : FEmployeeQueries)
        q->ParamByName(QStringLiteral("EMSNR"))->SetValue(Value);
    FspGetDaysWithTasks->ParamByName(QStringLiteral("@EmsNr"))->SetValue(Value);
    // Day masks belong to one employee, so every cached month is dropped and the change announced;
    // the next GetDaysWithTasks fetches again.
    FDaysWithTasksCache->Clear();
    MarkDaysWithTasksChanged();
    AnnounceDaysWithTasksChange();
}

// ------------------------------------------------------------------------- generic steps

void TDMLookupData::OpenPair(TZMPUniQuery* All, std::initializer_list<TZMPUniDataSet*> Clones)
{
    // An open All query means its clones were filled when it opened, so nothing runs again. Clones
    // are filled only after All->Open succeeds.
    if (All->Active())
        return;
    All->Open();
    for (TZMPUniDataSet* clone : Clones)
        clone->Clone(All, true);
}

void TDMLookupData::OpenSingle(TZMPUniQuery* Query)
{
    // Opens only when closed, so repeated Open calls do not fetch again.
    if (!Query->Active())
        Query->Open();
}

void TDMLookupData::RefreshQuery(TZMPUniQuery* Query)
{
    // A closed query stays closed and reads fresh rows when next opened; an open one is reopened,
    // and RefreshClones then passes the new rows to its clones.
    if (!Query->Active())
        return;
    Query->Close();
    Query->Open();
    Query->RefreshClones();
}

void TDMLookupData::CloseDataSets(std::initializer_list<TDataSet*> DataSets)
{
    // Closes in the order given, and each Close step lists its clones before the full query;
    // inactive datasets are skipped, so closing twice does nothing more.
    for (TDataSet* ds : DataSets)
        if (ds->Active())
            ds->Close();
}

// ------------------------------------------------------------------------------ lookups

void TDMLookupData::OpenAbsenceTypes() { OpenPair(FqryAllAbsenceTypes.get(), {FqryAbsenceTypes.get()}); }
void TDMLookupData::RefreshAbsenceTypes() { RefreshQuery(FqryAllAbsenceTypes.get()); }
void TDMLookupData::CloseAbsenceTypes() { CloseDataSets({FqryAbsenceTypes.get(), FqryAllAbsenceTypes.get()}); }

void TDMLookupData::OpenAccounts() { OpenPair(FqryAllAccounts.get(), {FqryAccounts.get()}); }
// Also reloads the accounts-visible and full address queries; each of the three reloads only if it
// is open.
void TDMLookupData::RefreshAccounts()
{
    RefreshQuery(FqryAllAccounts.get());
    RefreshQuery(FqryEMSACSVisible.get());
    RefreshQuery(FqryAllAddresses.get());
}
void TDMLookupData::CloseAccounts() { CloseDataSets({FqryAccounts.get(), FqryAllAccounts.get()}); }

void TDMLookupData::OpenAddressContacts() { OpenSingle(FqryAddressContacts.get()); }
void TDMLookupData::RefreshAddressContacts() { RefreshQuery(FqryAddressContacts.get()); }
void TDMLookupData::CloseAddressContacts() { CloseDataSets({FqryAddressContacts.get()}); }

void TDMLookupData::OpenAddressContactsDesig() { OpenSingle(FqryAddressContactsDesig.get()); }
void TDMLookupData::RefreshAddressContactsDesig() { RefreshQuery(FqryAddressContactsDesig.get()); }
void TDMLookupData::CloseAddressContactsDesig() { CloseDataSets({FqryAddressContactsDesig.get()}); }

void TDMLookupData::OpenAddressCriterias() { OpenPair(FqryAllAddressCriterias.get(), {FqryAddressCriterias.get()}); }
void TDMLookupData::RefreshAddressCriterias() { RefreshQuery(FqryAllAddressCriterias.get()); }
void TDMLookupData::CloseAddressCriterias() { CloseDataSets({FqryAddressCriterias.get(), FqryAllAddressCriterias.get()}); }

void TDMLookupData::OpenAddressTitles() { OpenSingle(FqryAddressTitles.get()); }
void TDMLookupData::RefreshAddressTitles() { RefreshQuery(FqryAddressTitles.get()); }
void TDMLookupData::CloseAddressTitles() { CloseDataSets({FqryAddressTitles.get()}); }

void TDMLookupData::OpenAddresses() { OpenPair(FqryAllAddresses.get(), {FqryAddresses.get(), FqryCustomers.get()}); }
// Also reloads the three address detail queries; the clones qryAddresses and qryCustomers follow
// through RefreshClones.
void TDMLookupData::RefreshAddresses()
{
    RefreshQuery(FqryAllAddresses.get());
    RefreshQuery(FqryAddressContacts.get());
    RefreshQuery(FqryAddressContactsDesig.get());
    RefreshQuery(FqryAddressTitles.get());
}
void TDMLookupData::CloseAddresses() { CloseDataSets({FqryAddresses.get(), FqryCustomers.get(), FqryAllAddresses.get()}); }

void TDMLookupData::OpenApplicationAddons() { OpenPair(FqryAllApplicationAddons.get(), {FqryApplicationAddons.get()}); }
void TDMLookupData::RefreshApplicationAddons() { RefreshQuery(FqryAllApplicationAddons.get()); }
void TDMLookupData::CloseApplicationAddons() { CloseDataSets({FqryApplicationAddons.get(), FqryAllApplicationAddons.get()}); }

void TDMLookupData::OpenChargesCategories() { OpenPair(FqryAllChargesCategories.get(), {FqryChargesCategories.get()}); }
void TDMLookupData::RefreshChargesCategories() { RefreshQuery(FqryAllChargesCategories.get()); }
void TDMLookupData::CloseChargesCategories() { CloseDataSets({FqryChargesCategories.get(), FqryAllChargesCategories.get()}); }

void TDMLookupData::OpenCHCStandardTextes() { OpenSingle(FqryCHCStandardTextes.get()); }
void TDMLookupData::RefreshCHCStandardTextes() { RefreshQuery(FqryCHCStandardTextes.get()); }
void TDMLookupData::CloseCHCStandardTextes() { CloseDataSets({FqryCHCStandardTextes.get()}); }

void TDMLookupData::OpenCompanies() { OpenPair(FqryAllCompanies.get(), {FqryCompanies.get()}); }
// Cached system parameters are keyed by company, so the whole cache is dropped before the company
// rows and every employee/company link query reload.
void TDMLookupData::RefreshCompanies()
{
    FSystemParametersCache->Clear();
    RefreshQuery(FqryAllCompanies.get());
    RefreshQuery(FqryCOSEMSWorkFor.get());
    RefreshQuery(FqryEMSACSVisible.get());
    RefreshQuery(FqryEMSCOSVisible.get());
    RefreshQuery(FqryEMSCOSWorkFor.get());
    RefreshQuery(FqryEMSEMSVisible.get());
    RefreshQuery(FqryEMSMASVisible.get());
    RefreshQuery(FqryEMSMASWorkFor.get());
    RefreshQuery(FqryEMSBRSVisible.get());
}
void TDMLookupData::CloseCompanies() { CloseDataSets({FqryCompanies.get(), FqryAllCompanies.get()}); }

void TDMLookupData::OpenCOSEMSWorkFor() { OpenSingle(FqryCOSEMSWorkFor.get()); }
void TDMLookupData::RefreshCOSEMSWorkFor() { RefreshQuery(FqryCOSEMSWorkFor.get()); }
void TDMLookupData::CloseCOSEMSWorkFor() { CloseDataSets({FqryCOSEMSWorkFor.get()}); }

void TDMLookupData::OpenCurrencies() { OpenPair(FqryAllCurrencies.get(), {FqryCurrencies.get()}); }
void TDMLookupData::RefreshCurrencies() { RefreshQuery(FqryAllCurrencies.get()); }
void TDMLookupData::CloseCurrencies() { CloseDataSets({FqryCurrencies.get(), FqryAllCurrencies.get()}); }

void TDMLookupData::OpenCustomReportGroups() { OpenPair(FqryAllCustomReportGroups.get(), {FqryCustomReportGroups.get()}); }
void TDMLookupData::RefreshCustomReportGroups() { RefreshQuery(FqryAllCustomReportGroups.get()); }
void TDMLookupData::CloseCustomReportGroups() { CloseDataSets({FqryCustomReportGroups.get(), FqryAllCustomReportGroups.get()}); }

void TDMLookupData::OpenDefaultTextes() { OpenPair(FqryAllDefaultTextes.get(), {FqryDefaultTextes.get()}); }
// Also reloads the full payment terms query along with the default texts.
void TDMLookupData::RefreshDefaultTextes()
{
    RefreshQuery(FqryAllDefaultTextes.get());
    RefreshQuery(FqryAllPaymentTerms.get());
}
void TDMLookupData::CloseDefaultTextes() { CloseDataSets({FqryDefaultTextes.get(), FqryAllDefaultTextes.get()}); }

void TDMLookupData::OpenEmployees() { OpenPair(FqryAllEmployees.get(), {FqryEmployees.get()}); }
// Also reloads the employee visibility, timetable and company work-for queries, each only if open.
void TDMLookupData::RefreshEmployees()
{
    RefreshQuery(FqryAllEmployees.get());
    RefreshQuery(FqryEMSEMSVisible.get());
    RefreshQuery(FqryEMSTimetables.get());
    RefreshQuery(FqryCOSEMSWorkFor.get());
}
void TDMLookupData::CloseEmployees() { CloseDataSets({FqryEmployees.get(), FqryAllEmployees.get()}); }

void TDMLookupData::OpenEMSACSVisible() { OpenSingle(FqryEMSACSVisible.get()); }
void TDMLookupData::RefreshEMSACSVisible() { RefreshQuery(FqryEMSACSVisible.get()); }
void TDMLookupData::CloseEMSACSVisible() { CloseDataSets({FqryEMSACSVisible.get()}); }

void TDMLookupData::OpenEMSBRSVisible() { OpenSingle(FqryEMSBRSVisible.get()); }
void TDMLookupData::RefreshEMSBRSVisible() { RefreshQuery(FqryEMSBRSVisible.get()); }
void TDMLookupData::CloseEMSBRSVisible() { CloseDataSets({FqryEMSBRSVisible.get()}); }

void TDMLookupData::OpenEMSCOSVisible() { OpenSingle(FqryEMSCOSVisible.get()); }
void TDMLookupData::RefreshEMSCOSVisible() { RefreshQuery(FqryEMSCOSVisible.get()); }
void TDMLookupData::CloseEMSCOSVisible() { CloseDataSets({FqryEMSCOSVisible.get()}); }

void TDMLookupData::OpenEMSCOSWorkFor() { OpenSingle(FqryEMSCOSWorkFor.get()); }
void TDMLookupData::RefreshEMSCOSWorkFor() { RefreshQuery(FqryEMSCOSWorkFor.get()); }
void TDMLookupData::CloseEMSCOSWorkFor() { CloseDataSets({FqryEMSCOSWorkFor.get()}); }

void TDMLookupData::OpenEMSEMSVisible() { OpenSingle(FqryEMSEMSVisible.get()); }
void TDMLookupData::RefreshEMSEMSVisible() { RefreshQuery(FqryEMSEMSVisible.get()); }
void TDMLookupData::CloseEMSEMSVisible() { CloseDataSets({FqryEMSEMSVisible.get()}); }

void TDMLookupData::OpenEMSMASVisible() { OpenSingle(FqryEMSMASVisible.get()); }
void TDMLookupData::RefreshEMSMASVisible() { RefreshQuery(FqryEMSMASVisible.get()); }
void TDMLookupData::CloseEMSMASVisible() { CloseDataSets({FqryEMSMASVisible.get()}); }

void TDMLookupData::OpenEMSMASWorkFor() { OpenSingle(FqryEMSMASWorkFor.get()); }
void TDMLookupData::RefreshEMSMASWorkFor() { RefreshQuery(FqryEMSMASWorkFor.get()); }
void TDMLookupData::CloseEMSMASWorkFor() { CloseDataSets({FqryEMSMASWorkFor.get()}); }

void TDMLookupData::OpenEMSTimetables() { OpenSingle(FqryEMSTimetables.get()); }
void TDMLookupData::RefreshEMSTimetables() { RefreshQuery(FqryEMSTimetables.get()); }
void TDMLookupData::CloseEMSTimetables() { CloseDataSets({FqryEMSTimetables.get()}); }

void TDMLookupData::OpenFunctions() { OpenPair(FqryAllFunctions.get(), {FqryFunctions.get()}); }
void TDMLookupData::RefreshFunctions() { RefreshQuery(FqryAllFunctions.get()); }
void TDMLookupData::CloseFunctions() { CloseDataSets({FqryFunctions.get(), FqryAllFunctions.get()}); }

void TDMLookupData::OpenMandates() { OpenPair(FqryAllMandates.get(), {FqryMandates.get()}); }
// Also reloads the two mandate link queries of the current employee.
void TDMLookupData::RefreshMandates()
{
    RefreshQuery(FqryAllMandates.get());
    RefreshQuery(FqryEMSMASVisible.get());
    RefreshQuery(FqryEMSMASWorkFor.get());
}
void TDMLookupData::CloseMandates() { CloseDataSets({FqryMandates.get(), FqryAllMandates.get()}); }

void TDMLookupData::OpenNumbersGenerator() { OpenPair(FqryAllNumbersGenerator.get(), {FqryNumbersGenerator.get()}); }
void TDMLookupData::RefreshNumbersGenerator() { RefreshQuery(FqryAllNumbersGenerator.get()); }
void TDMLookupData::CloseNumbersGenerator() { CloseDataSets({FqryNumbersGenerator.get(), FqryAllNumbersGenerator.get()}); }

void TDMLookupData::OpenPageSettings() { OpenPair(FqryAllPageSettings.get(), {FqryPageSettings.get()}); }
void TDMLookupData::RefreshPageSettings() { RefreshQuery(FqryAllPageSettings.get()); }
void TDMLookupData::ClosePageSettings() { CloseDataSets({FqryPageSettings.get(), FqryAllPageSettings.get()}); }

void TDMLookupData::OpenPaymentTerms() { OpenPair(FqryAllPaymentTerms.get(), {FqryPaymentTerms.get()}); }
void TDMLookupData::RefreshPaymentTerms() { RefreshQuery(FqryAllPaymentTerms.get()); }
void TDMLookupData::ClosePaymentTerms() { CloseDataSets({FqryPaymentTerms.get(), FqryAllPaymentTerms.get()}); }

void TDMLookupData::OpenProfiles() { OpenPair(FqryAllProfiles.get(), {FqryProfiles.get()}); }
void TDMLookupData::RefreshProfiles() { RefreshQuery(FqryAllProfiles.get()); }
void TDMLookupData::CloseProfiles() { CloseDataSets({FqryProfiles.get(), FqryAllProfiles.get()}); }

void TDMLookupData::OpenPublicHolidays() { OpenPair(FqryAllPublicHolidays.get(), {FqryPublicHolidays.get()}); }
void TDMLookupData::RefreshPublicHolidays() { RefreshQuery(FqryAllPublicHolidays.get()); }
void TDMLookupData::ClosePublicHolidays() { CloseDataSets({FqryPublicHolidays.get(), FqryAllPublicHolidays.get()}); }

void TDMLookupData::OpenPublicHolidaysDates() { OpenSingle(FqryPublicHolidaysDates.get()); }
void TDMLookupData::RefreshPublicHolidaysDates() { RefreshQuery(FqryPublicHolidaysDates.get()); }
void TDMLookupData::ClosePublicHolidaysDates() { CloseDataSets({FqryPublicHolidaysDates.get()}); }

void TDMLookupData::OpenTaxCodes() { OpenPair(FqryAllTaxCodes.get(), {FqryTaxCodes.get()}); }
// Also reloads the dated rates, so LocateValidTaxCodeRate then reads the reloaded rows.
void TDMLookupData::RefreshTaxCodes()
{
    RefreshQuery(FqryAllTaxCodes.get());
    RefreshQuery(FqryTaxCodeRates.get());
}
void TDMLookupData::CloseTaxCodes() { CloseDataSets({FqryTaxCodes.get(), FqryAllTaxCodes.get()}); }

void TDMLookupData::OpenTaxCodeRates() { OpenSingle(FqryTaxCodeRates.get()); }
void TDMLookupData::RefreshTaxCodeRates() { RefreshQuery(FqryTaxCodeRates.get()); }
void TDMLookupData::CloseTaxCodeRates() { CloseDataSets({FqryTaxCodeRates.get()}); }

void TDMLookupData::OpenTimePricesTypes() { OpenPair(FqryAllTimePricesTypes.get(), {FqryTimePricesTypes.get()}); }
void TDMLookupData::RefreshTimePricesTypes() { RefreshQuery(FqryAllTimePricesTypes.get()); }
void TDMLookupData::CloseTimePricesTypes() { CloseDataSets({FqryTimePricesTypes.get(), FqryAllTimePricesTypes.get()}); }

void TDMLookupData::OpenWorkTypes() { OpenPair(FqryAllWorkTypes.get(), {FqryWorkTypes.get()}); }
void TDMLookupData::RefreshWorkTypes() { RefreshQuery(FqryAllWorkTypes.get()); }
void TDMLookupData::CloseWorkTypes() { CloseDataSets({FqryWorkTypes.get(), FqryAllWorkTypes.get()}); }

void TDMLookupData::OpenWOTStandardTextes() { OpenSingle(FqryWOTStandardTextes.get()); }
void TDMLookupData::RefreshWOTStandardTextes() { RefreshQuery(FqryWOTStandardTextes.get()); }
void TDMLookupData::CloseWOTStandardTextes() { CloseDataSets({FqryWOTStandardTextes.get()}); }

void TDMLookupData::OpenBankingRelationships() { OpenPair(FqryAllBankingRelationships.get(), {FqryBankingRelationships.get()}); }
void TDMLookupData::RefreshBankingRelationships() { RefreshQuery(FqryAllBankingRelationships.get()); }
void TDMLookupData::CloseBankingRelationships() { CloseDataSets({FqryBankingRelationships.get(), FqryAllBankingRelationships.get()}); }

void TDMLookupData::OpenCountries() { OpenPair(FqryAllCountries.get(), {FqryCountries.get()}); }
void TDMLookupData::RefreshCountries() { RefreshQuery(FqryAllCountries.get()); }
void TDMLookupData::CloseCountries() { CloseDataSets({FqryCountries.get(), FqryAllCountries.get()}); }

void TDMLookupData::OpenSystemParameters() { OpenPair(FqryAllSystemParameters.get(), {FqrySystemParameters.get()}); }
void TDMLookupData::RefreshSystemParameters() { RefreshQuery(FqryAllSystemParameters.get()); }
void TDMLookupData::CloseSystemParameters() { CloseDataSets({FqrySystemParameters.get(), FqryAllSystemParameters.get()}); }

// Reloads the same employee link queries as RefreshCompanies, without the company query and
// without dropping the parameter cache.
void TDMLookupData::RefreshEMSCOSLink()
{
    RefreshQuery(FqryCOSEMSWorkFor.get());
    RefreshQuery(FqryEMSACSVisible.get());
    RefreshQuery(FqryEMSCOSVisible.get());
    RefreshQuery(FqryEMSCOSWorkFor.get());
    RefreshQuery(FqryEMSEMSVisible.get());
    RefreshQuery(FqryEMSMASVisible.get());
    RefreshQuery(FqryEMSMASWorkFor.get());
    RefreshQuery(FqryEMSBRSVisible.get());
}

// Drops both caches and announces first, then reloads every open lookup. Because of the cascades
// some open queries reload more than once per call, for example COSEMSWorkFor through
// RefreshCompanies, RefreshCOSEMSWorkFor and RefreshEmployees.
void TDMLookupData::RefreshAll()
{
    FDaysWithTasksCache->Clear();
    FSystemParametersCache->Clear();
    MarkDaysWithTasksChanged();
    AnnounceDaysWithTasksChange();
    RefreshAbsenceTypes();
    RefreshAccounts();
    RefreshAddressContacts();
    RefreshAddressContactsDesig();
    RefreshAddressCriterias();
    RefreshAddressTitles();
    RefreshAddresses();
    RefreshApplicationAddons();
    RefreshChargesCategories();
    RefreshCHCStandardTextes();
    RefreshCompanies();
    RefreshCOSEMSWorkFor();
    RefreshCurrencies();
    RefreshCustomReportGroups();
    RefreshDefaultTextes();
    RefreshEmployees();
    RefreshEMSACSVisible();
    RefreshEMSCOSVisible();
    RefreshEMSCOSWorkFor();
    RefreshEMSEMSVisible();
    RefreshEMSMASVisible();
    RefreshEMSMASWorkFor();
    RefreshEMSTimetables();
    RefreshFunctions();
    RefreshMandates();
    RefreshNumbersGenerator();
    RefreshPageSettings();
    RefreshPaymentTerms();
    RefreshPublicHolidays();
    RefreshPublicHolidaysDates();
    RefreshTaxCodes();
    RefreshTaxCodeRates();
    RefreshTimePricesTypes();
    RefreshWorkTypes();
    RefreshWOTStandardTextes();
    RefreshProfiles();
    RefreshBankingRelationships();
    RefreshEMSBRSVisible();
    RefreshCountries();
    RefreshSystemParameters();
}

// ------------------------------------------------------------------------------ searches

bool TDMLookupData::LocateValidDatedRow(TZMPUniQuery* Query, const QString& KeyField, const Variant& Key,
                                        TDateTime ValueDate)
{
    // An empty key fails before the cursor moves. Locate lands on the first row of the key, which
    // by the SQL order is its newest.
    if (Key.IsNullOrEmpty() || !Query->Locate(KeyField, Key))
        return false;
    TField* key = Query->FieldByName(KeyField);
    TField* valueDate = Query->FieldByName(QStringLiteral("VALUE_DATE"));
    // Rows come by key, then newest first: stop at the first row of the key that starts on or
    // before the date.
    while (SameKey(key->Value(), Key) && valueDate->AsDateTime() > ValueDate && !Query->Eof())
        Query->Next();
    // Example: rows of key K dated D3 > D2 > D1 with ValueDate between D2 and D3 skip D3 and stop
    // on D2, returning true; a ValueDate before D1 walks past D1 to the next key or to the end,
    // returning false. On true the cursor stays on the found row, so callers read its fields from
    // the query.
    return SameKey(key->Value(), Key) && valueDate->AsDateTime() <= ValueDate;
}

// Opens timetables on demand; on true the timetable query sits on the employee's row valid on
// ValueDate.
bool TDMLookupData::LocateValidTimetable(const Variant& Employee, TDateTime ValueDate)
{
    OpenEMSTimetables();
    return LocateValidDatedRow(FqryEMSTimetables.get(), QStringLiteral("EMS_NR"), Employee, ValueDate);
}

// Opens tax code rates on demand; on true the rate query sits on the tax code's row valid on
// ValueDate.
bool TDMLookupData::LocateValidTaxCodeRate(const Variant& TaxCode, TDateTime ValueDate)
{
    OpenTaxCodeRates();
    return LocateValidDatedRow(FqryTaxCodeRates.get(), QStringLiteral("TAC_NR"), TaxCode, ValueDate);
}

// Only the day part of ValueDate is compared. A date row with no PHS_NR matches for any
// PublicHoliday, even an empty one, and is checked first; only then is the row of this
// PublicHoliday sought.
bool TDMLookupData::IsPublicHolidayDateForPublicHoliday(const Variant& PublicHoliday, TDateTime ValueDate)
{
    OpenPublicHolidaysDates();
    const QString keys = QStringLiteral("HOLIDAY_DATE;PHS_NR");
    const Variant date(ValueDate.DateOf());
    TZMPUniQuery* q = FqryPublicHolidaysDates.get();
    if (!q->Lookup(keys, TVariantArray{date, Variant::Null()}, QStringLiteral("NR")).IsNull())
        return true;
    if (PublicHoliday.IsNullOrEmpty())
        return false;
    return !q->Lookup(keys, TVariantArray{date, PublicHoliday}, QStringLiteral("NR")).IsNull();
}

// Opposite preference from IsPublicHolidayDateForPublicHoliday: the row of this PublicHoliday wins
// and the row with no PHS_NR is the fallback. An empty designation counts as none, so the result
// is a name or Null, never an empty text.
Variant TDMLookupData::PublicHolidayDateNameForPublicHoliday(const Variant& PublicHoliday, TDateTime ValueDate)
{
    OpenPublicHolidaysDates();
    const QString keys = QStringLiteral("HOLIDAY_DATE;PHS_NR");
    const Variant date(ValueDate.DateOf());
    TZMPUniQuery* q = FqryPublicHolidaysDates.get();
    Variant name = Variant::Null();
    if (!PublicHoliday.IsNullOrEmpty())
        name = q->Lookup(keys, TVariantArray{date, PublicHoliday}, QStringLiteral("DESIGNATION"));
    if (name.IsNullOrEmpty())
        name = q->Lookup(keys, TVariantArray{date, Variant::Null()}, QStringLiteral("DESIGNATION"));
    return name.IsNullOrEmpty() ? Variant::Null() : name;
}

// Looks up in the filtered clone qryCurrencies; with no currency given, the row whose
// DEFAULT_CURRENCY is true is used.
double TDMLookupData::GetCurrencyRounding(const Variant& Currency)
{
    OpenCurrencies();
    Variant rounding;
    if (!Currency.IsNullOrEmpty())
        rounding = FqryCurrencies->Lookup(QStringLiteral("NR"), Currency, QStringLiteral("ROUNDING"));
    else
        rounding = FqryCurrencies->Lookup(QStringLiteral("DEFAULT_CURRENCY"), Variant(true), QStringLiteral("ROUNDING"));
    // A missing row, an empty value or zero all fall back to 0.01, so callers never get 0 as a
    // rounding step.
    if (rounding.IsNullOrEmpty())
        return 0.01;
    const double r = rounding.AsDouble();
    return r == 0 ? 0.01 : r;
}

// ---------------------------------------------------------------------- system parameters

Variant TDMLookupData::GetSystemParameter(const QString& ParamName, const Variant& Company,
                                          TSystemParameterType ParamType)
{
    // Cache first; a hit, even a cached Null, never touches the database.
    const uint8_t type = uint8_t(ParamType);
    if (FSystemParametersCache->KeyExists(ParamName, Company, type))
        return FSystemParametersCache->GetSystemParameter(ParamName, Company, type);

    // A new procedure per call, freed when sp leaves scope; @Value is the only in/out parameter,
    // up to 4000 wide characters.
    auto sp = std::make_unique<TZMPUniStoredProc>();
    sp->SetProcedureName(QStringLiteral("P_GET_SYS_PARAM_VALUE"));
    TUniParameters& params = sp->Parameters();
    AddParameter(params, "@RETURN_VALUE", ftInteger, pdReturnValue, 0, 10);
    AddParameter(params, "@ParamName", ftWideString, pdInput, 60)->SetValue(ParamName);
    AddParameter(params, "@ParamType", ftSmallint, pdInput, 0, 5)->SetValue(int(type));
    AddParameter(params, "@CosNr", ftGuid, pdInput, 16, 255)->SetValue(Company);
    AddParameter(params, "@Value", ftWideString, pdInputOutput, 4000);
    // FConnection is whatever SetConnection last set.
    sp->SetConnection(FConnection);
    sp->ExecProc();
    // The value comes back as text; a null or empty text caches Null, anything else is converted
    // by ConvertSysParamValue to the requested type.
    const Variant text = sp->ParamByName(QStringLiteral("@Value"))->Value();
    // A text that does not convert raises here: nothing is cached and the next call asks again.
    const Variant value = text.IsNullOrEmpty() ? Variant::Null() : ConvertSysParamValue(text.AsString(), type);
    // Cached under the caller's spelling of the name; a later call differing only in case still
    // hits it through the comparer.
    FSystemParametersCache->UpdateSystemParameter(ParamName, Company, type, value);
    return value;
}

// ------------------------------------------------------------------------ days with tasks

TLongWordArray TDMLookupData::GetDaysWithTasks(uint16_t Year, uint16_t Month, int32_t DisplayMonthCount)
{
    // Counts below 1 become 1, so the result always holds at least one mask.
    if (DisplayMonthCount < 1)
        DisplayMonthCount = 1;
    // One mask per shown month, starting at Year/Month; result[0] is that first month.
    TLongWordArray result(size_t(DisplayMonthCount), 0);
    int16_t year = int16_t(Year), month = int16_t(Month);
    for (int32_t i = 0; i < DisplayMonthCount; ++i) {
        // Only a month missing from the cache triggers a fetch; months loaded by an earlier fetch
        // in this loop are hits, so several shown months usually cost one call.
        if (!FDaysWithTasksCache->KeyExists(uint16_t(year), uint16_t(month))) {
            // One request for the shown months and 6 more on either side.
            int16_t yearFrom = year, monthFrom = month, yearTo = year, monthTo = month;
            // Example: month 3 with DisplayMonthCount 2 asks from month 9 of the year before up to
            // month 11, that is 3 + 2 + 6.
            IncYearMonth(yearFrom, monthFrom, -6);
            IncYearMonth(yearTo, monthTo, DisplayMonthCount + 6);
            TZMPUniStoredProc* sp = FspGetDaysWithTasks.get();
            sp->ParamByName(QStringLiteral("@YearFrom"))->SetValue(int(yearFrom));
            sp->ParamByName(QStringLiteral("@MonthFrom"))->SetValue(int(monthFrom));
            sp->ParamByName(QStringLiteral("@YearTo"))->SetValue(int(yearTo));
            sp->ParamByName(QStringLiteral("@MonthTo"))->SetValue(int(monthTo));
            // Each returned row stores its month's mask, overwriting any cached value for that
            // month.
            sp->Open();
            try {
                TField* y = sp->FieldByName(QStringLiteral("YEAR"));
                TField* m = sp->FieldByName(QStringLiteral("MONTH"));
                TField* days = sp->FieldByName(QStringLiteral("EXISTING_DAYS"));
                sp->First();
                while (!sp->Eof()) {
                    FDaysWithTasksCache->UpdateDaysWithTasks(uint16_t(y->AsInteger()), uint16_t(m->AsInteger()),
                                                             uint32_t(days->AsLargeInt()));
                    sp->Next();
                }
            } catch (...) {
                // The procedure is closed before rethrowing so the next call can open it again;
                // months stored before the failure stay cached.
                sp->Close();
                throw;
            }
            sp->Close();
        }
        // The procedure must have returned a row for this month, or this lookup throws; the loop
        // then moves on one month.
        result[size_t(i)] = FDaysWithTasksCache->GetDaysWithTasks(uint16_t(year), uint16_t(month));
        IncYearMonth(year, month, 1);
    }
    return result;
}

// Mask of the month Date falls in, fetched through GetDaysWithTasks when not cached.
uint32_t TDMLookupData::MonthMask(TDateTime Date)
{
    return GetDaysWithTasks(uint16_t(Date.Year()), uint16_t(Date.Month()), 1).front();
}

bool TDMLookupData::IsDayWithTasks(TDateTime Date)
{
    // Day d maps to bit d-1: day 5 tests bit 4, value 16.
    return (MonthMask(Date) >> (Date.Day() - 1)) & 1u;
}

void TDMLookupData::SetDayWithTask(TDateTime Date, bool HasTask)
{
    // Example: day 5 with mask 1 and HasTask true gives bit 16 and a new mask of 17.
    const uint32_t mask = MonthMask(Date);
    const uint32_t bit = 1u << (Date.Day() - 1);
    // Already in the wanted state: returns before marking, so nothing is announced.
    if (bool(mask & bit) == HasTask)
        return;
    FDaysWithTasksCache->UpdateDaysWithTasks(uint16_t(Date.Year()), uint16_t(Date.Month()),
                                             HasTask ? (mask | bit) : (mask & ~bit));
    MarkDaysWithTasksChanged();
    // Inside a BeginUpdate/EndUpdate bracket the change only stays marked, and the end that closes
    // the outermost bracket announces it.
    if (!DaysWithTasksIsUpdating())
        AnnounceDaysWithTasksChange();
}

void TDMLookupData::AddDayWithTask(TDateTime Date) { SetDayWithTask(Date, true); }
void TDMLookupData::RemoveDayWithTask(TDateTime Date) { SetDayWithTask(Date, false); }

// Brackets nest; only the end that brings the count back to 0 announces.
void TDMLookupData::DaysWithTasksBeginUpdate() { ++FDaysWithTasksUpdateCount; }

void TDMLookupData::DaysWithTasksEndUpdate()
{
    // An end without its begin is ignored: the counter never goes below 0, so a later
    // bracket still holds the announcements back.
    if (FDaysWithTasksUpdateCount <= 0)
        return;
    --FDaysWithTasksUpdateCount;
    if (FDaysWithTasksUpdateCount == 0)
        AnnounceDaysWithTasksChange();
}

// Only marks the change; nothing is written until AnnounceDaysWithTasksChange.
void TDMLookupData::MarkDaysWithTasksChanged() { FDaysWithTasksLastNeedUpdating = true; }

void TDMLookupData::AnnounceDaysWithTasksChange()
{
    // Without a marked change nothing is written, so closing a bracket that saw no change leaves
    // the timestamp alone; otherwise Now is written into the single row and the flag cleared.
    if (!FDaysWithTasksLastNeedUpdating)
        return;
    TZMPUniDataSet* ds = FdsDaysWithTasksLastUpdate.get();
    ds->Edit();
    ds->FieldByName(QStringLiteral("LAST_UPDATE_DATE"))->SetValue(Now());
    ds->Post();
    FDaysWithTasksLastNeedUpdating = false;
}
