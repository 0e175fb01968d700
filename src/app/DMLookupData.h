/*
 * Declares the lookup data module as a QObject that owns every lookup query, filtered clone and
 * data source through unique_ptr members, plus two nested caches kept in hash maps. Callers get
 * raw pointers from the accessors and drive each table through its Open, Refresh and Close trio.
 * The private helpers MakeQuery, MakeClone, OpenPair, OpenSingle, RefreshQuery and CloseDataSets
 * carry the shared steps, and FQueries and FEmployeeQueries list the queries so they can be walked
 * as a group. The system-parameter cache and the days-with-tasks cache sit beside the lookups. The
 * days cache has a nesting begin/end update counter.
 */
#pragma once
// The lookup cache: the one data module that holds the reference tables shown in lookup
// combos, lookup fields and filters. Each table is read from its "V_LOOKUP_" view when a user
// first opens it, stays in memory and is read again only by its Refresh (after a save of the
// module that edits it, or through RefreshAll).
//
// A lookup is either a pair (qryAll<X>: every row, cancelled ones included, so an existing
// record still shows the text of a cancelled reference; qry<X>: a clone of its cursor
// filtered to "STATUS <> 2", where the user chooses) or a single query that filters itself.
//
// The module also carries the system-parameter cache and the days-with-tasks cache.
#include "data/ZMPDataTypes.h"
#include "platform/core/DateTime.h"
#include "platform/core/Variant.h"
#include "platform/core/ZMPCommon.h"
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

// The header holds these types only through pointers and unique_ptr. That is why the destructor of
// TDMLookupData is declared out of line: a unique_ptr to an incomplete type can only be destroyed
// where the type is complete.
class TZMPUniQuery;
class TZMPUniDataSet;
class TZMPUniStoredProc;
class TZMPUniConnection;

// A parameterless method: the lookup refresh a data module runs after each save.
using TRefreshMethod = std::function<void()>;

// The value types of the system parameters.
enum TSystemParameterType : uint8_t {
    sptString = 1,
    sptInteger = 2,
    sptFloat = 3,
    sptBoolean = 4,
    sptDateTime = 5,
    sptGUID = 6
};
// The caption under which the code list of parameter types shows a type ("" for none).
QString SystemParameterTypeCaption(int ParamType);

// Every accessor returns a raw pointer to an object the module owns. Callers must not delete it
// and must not keep it beyond the module's lifetime.
class TDMLookupData : public QObject {
    Q_OBJECT
public:
    // ------------------------------------------------------------ system-parameter cache
    struct TSystemParameterKey {
        QString ParamName;                 // compared without regard to case
        Variant CosNr = Variant::Null();   // company key, Null for the firm-wide value
        uint8_t DataType = 0;              // 1 to 6
    };

    // Equals and GetHashCode must agree. Any two keys that Equals accepts must hash alike, so a
    // hash has to ignore the case of ParamName just as the comparison does.
    class TSystemParameterKeyComparer {
    public:
        virtual ~TSystemParameterKeyComparer() = default;
        virtual bool Equals(const TSystemParameterKey& Left, const TSystemParameterKey& Right) const;
        virtual size_t GetHashCode(const TSystemParameterKey& Value) const;
    };

    // Maps each key to its value. Update inserts or overwrites, so a key never appears twice.
    class TSystemParametersCache {
    public:
        TSystemParametersCache();
        ~TSystemParametersCache();
        void Clear();
        int Count() const { return int(FItems.size()); }
        // KeyExists lets a caller test for an entry first and avoid the exception that
        // GetSystemParameter raises on a miss.
        bool KeyExists(const QString& ParamName, const Variant& CosNr, uint8_t DataType) const;
        // Raises Exception "SystemParameter not found (...)" when absent.
        Variant GetSystemParameter(const QString& ParamName, const Variant& CosNr, uint8_t DataType) const;
        // Adds the entry or replaces its value.
        void UpdateSystemParameter(const QString& ParamName, const Variant& CosNr, uint8_t DataType,
                                   const Variant& Value);

    private:
        // THash and TEqual must follow the same rule as the comparer. If only the equality ignored
        // case, "Name" and "NAME" could land in different buckets and never be found as equal.
        struct THash {
            size_t operator()(const TSystemParameterKey& k) const;
        };
        struct TEqual {
            bool operator()(const TSystemParameterKey& a, const TSystemParameterKey& b) const;
        };
        // The element count is returned by Count as an int.
        std::unordered_map<TSystemParameterKey, Variant, THash, TEqual> FItems;
    };

    // -------------------------------------------------------------- days-with-tasks cache
    struct TDaysMonthKey {
        uint16_t Year = 0;
        uint16_t Month = 0;   // 1 to 12
        static TDaysMonthKey Create(uint16_t Year, uint16_t Month) { return TDaysMonthKey{Year, Month}; }
        // The defaulted operator== compares Year, then Month, member by member. A defaulted
        // comparison needs C++20. unordered_map uses it as the key equality because no TEqual is
        // given.
        bool operator==(const TDaysMonthKey&) const = default;
    };

    // Holds one 32-bit day mask per year and month. Months with up to 31 days fit in bits 0 to 30.
    class TDaysWithTasksCache {
    public:
        TDaysWithTasksCache();
        ~TDaysWithTasksCache();
        void Clear();
        int Count() const { return int(FItems.size()); }
        bool KeyExists(uint16_t Year, uint16_t Month) const;
        // Bit d-1 set: a time entry on day d. Raises Exception "Days with tasks not found (...)".
        uint32_t GetDaysWithTasks(uint16_t Year, uint16_t Month) const;
        void UpdateDaysWithTasks(uint16_t Year, uint16_t Month, uint32_t NewValue);

    private:
        struct THash {
            // Month takes at most 4 bits (12 is binary 1100), and the shift by 4 moves Year clear
            // of them. Two distinct keys with Month below 16 therefore never share a hash.
            // Example: Year 1, Month 12 gives 16 ^ 12 = 28.
            size_t operator()(const TDaysMonthKey& k) const { return (size_t(k.Year) << 4) ^ k.Month; }
        };
        // Keyed by year and month. THash and the defaulted operator== do the hashing and
        // comparing.
        std::unordered_map<TDaysMonthKey, uint32_t, THash> FItems;
    };

    // Owner becomes the QObject parent.
    explicit TDMLookupData(QObject* Owner = nullptr);
    ~TDMLookupData() override;

    // Handed to every query of the module; the days procedure keeps the session's connection.
    TZMPUniConnection* Connection() const { return FConnection; }
    // The stored pointer is not owned by the module. The connection object must outlive every
    // query that uses it.
    void SetConnection(TZMPUniConnection* Value);
    // The signed-in user's employee: the key of the employee-scoped queries and of the days.
    const Variant& EmployeeNr() const { return FEmployeeNr; }
    // The queries listed in FEmployeeQueries are the ones this key parameterizes.
    void SetEmployeeNr(const Variant& Value);

    // Reads every open lookup again and empties both caches.
    void RefreshAll();

    // Positions qryEMSTimetables on the employee's timetable valid at the date.
    bool LocateValidTimetable(const Variant& Employee, TDateTime ValueDate);
    // Positions qryTaxCodeRates on the tax code's rate valid at the date.
    bool LocateValidTaxCodeRate(const Variant& TaxCode, TDateTime ValueDate);
    bool IsPublicHolidayDateForPublicHoliday(const Variant& PublicHoliday, TDateTime ValueDate);
    // DESIGNATION of the public holiday at the date, or Null.
    Variant PublicHolidayDateNameForPublicHoliday(const Variant& PublicHoliday, TDateTime ValueDate);
    // The rounding unit of a currency (Null: the default currency); 0.01 when unknown or 0.
    double GetCurrencyRounding(const Variant& Currency);

    // The typed value of a system parameter, or Null; asked once per (name, company, type).
    Variant GetSystemParameter(const QString& ParamName, const Variant& Company, TSystemParameterType ParamType);
    // One mask per month for DisplayMonthCount months from Year/Month (a count below 1 is 1).
    TLongWordArray GetDaysWithTasks(uint16_t Year, uint16_t Month, int32_t DisplayMonthCount);
    // Day d of a month maps to bit d-1 of that month's mask, as in
    // TDaysWithTasksCache::GetDaysWithTasks.
    bool IsDayWithTasks(TDateTime Date);
    void AddDayWithTask(TDateTime Date);
    void RemoveDayWithTask(TDateTime Date);
    // Begin raises FDaysWithTasksUpdateCount and End lowers it. Calls nest and must pair, because
    // DaysWithTasksIsUpdating stays true while the count is above zero.
    void DaysWithTasksBeginUpdate();
    void DaysWithTasksEndUpdate();
    bool DaysWithTasksIsUpdating() const { return FDaysWithTasksUpdateCount > 0; }

    TZMPUniStoredProc* spGetDaysWithTasks() const { return FspGetDaysWithTasks.get(); }
    // One row, field "LAST_UPDATE_DATE": the stamp changed whenever the days change.
    TZMPUniDataSet* dsDaysWithTasksLastUpdate() const { return FdsDaysWithTasksLastUpdate.get(); }
    TZMPDataSource* dtsDaysWithTasksLastUpdate() const { return FdtsDaysWithTasksLastUpdate.get(); }
    // Both caches are owned by the module. The returned pointers stay valid while the module
    // lives.
    TSystemParametersCache* SystemParametersCache() const { return FSystemParametersCache.get(); }
    TDaysWithTasksCache* DaysWithTasksCache() const { return FDaysWithTasksCache.get(); }

    // ------------------------------------------------------------------------- lookups
    // AbsenceTypes
    TZMPUniQuery* qryAllAbsenceTypes() const { return FqryAllAbsenceTypes.get(); }
    TZMPDataSource* dtsAllAbsenceTypes() const { return FdtsAllAbsenceTypes.get(); }
    TZMPUniDataSet* qryAbsenceTypes() const { return FqryAbsenceTypes.get(); }
    TZMPDataSource* dtsAbsenceTypes() const { return FdtsAbsenceTypes.get(); }
    void OpenAbsenceTypes();
    void RefreshAbsenceTypes();
    void CloseAbsenceTypes();
    // Accounts
    TZMPUniQuery* qryAllAccounts() const { return FqryAllAccounts.get(); }
    TZMPDataSource* dtsAllAccounts() const { return FdtsAllAccounts.get(); }
    TZMPUniDataSet* qryAccounts() const { return FqryAccounts.get(); }
    TZMPDataSource* dtsAccounts() const { return FdtsAccounts.get(); }
    void OpenAccounts();
    void RefreshAccounts();
    void CloseAccounts();
    // AddressContacts
    TZMPUniQuery* qryAddressContacts() const { return FqryAddressContacts.get(); }
    TZMPDataSource* dtsAddressContacts() const { return FdtsAddressContacts.get(); }
    void OpenAddressContacts();
    void RefreshAddressContacts();
    void CloseAddressContacts();
    // AddressContactsDesig
    TZMPUniQuery* qryAddressContactsDesig() const { return FqryAddressContactsDesig.get(); }
    TZMPDataSource* dtsAddressContactsDesig() const { return FdtsAddressContactsDesig.get(); }
    void OpenAddressContactsDesig();
    void RefreshAddressContactsDesig();
    void CloseAddressContactsDesig();
    // AddressCriterias
    TZMPUniQuery* qryAllAddressCriterias() const { return FqryAllAddressCriterias.get(); }
    TZMPDataSource* dtsAllAddressCriterias() const { return FdtsAllAddressCriterias.get(); }
    TZMPUniDataSet* qryAddressCriterias() const { return FqryAddressCriterias.get(); }
    TZMPDataSource* dtsAddressCriterias() const { return FdtsAddressCriterias.get(); }
    void OpenAddressCriterias();
    void RefreshAddressCriterias();
    void CloseAddressCriterias();
    // AddressTitles
    TZMPUniQuery* qryAddressTitles() const { return FqryAddressTitles.get(); }
    TZMPDataSource* dtsAddressTitles() const { return FdtsAddressTitles.get(); }
    void OpenAddressTitles();
    void RefreshAddressTitles();
    void CloseAddressTitles();
    // Addresses
    TZMPUniQuery* qryAllAddresses() const { return FqryAllAddresses.get(); }
    TZMPDataSource* dtsAllAddresses() const { return FdtsAllAddresses.get(); }
    TZMPUniDataSet* qryAddresses() const { return FqryAddresses.get(); }
    TZMPDataSource* dtsAddresses() const { return FdtsAddresses.get(); }
    // A second clone on the Addresses query. OpenPair takes a list of clones, so one full query
    // can feed more than one filtered view.
    TZMPUniDataSet* qryCustomers() const { return FqryCustomers.get(); }
    TZMPDataSource* dtsCustomers() const { return FdtsCustomers.get(); }
    void OpenAddresses();
    void RefreshAddresses();
    void CloseAddresses();
    // ApplicationAddons
    TZMPUniQuery* qryAllApplicationAddons() const { return FqryAllApplicationAddons.get(); }
    TZMPDataSource* dtsAllApplicationAddons() const { return FdtsAllApplicationAddons.get(); }
    TZMPUniDataSet* qryApplicationAddons() const { return FqryApplicationAddons.get(); }
    TZMPDataSource* dtsApplicationAddons() const { return FdtsApplicationAddons.get(); }
    void OpenApplicationAddons();
    void RefreshApplicationAddons();
    void CloseApplicationAddons();
    // ChargesCategories
    TZMPUniQuery* qryAllChargesCategories() const { return FqryAllChargesCategories.get(); }
    TZMPDataSource* dtsAllChargesCategories() const { return FdtsAllChargesCategories.get(); }
    TZMPUniDataSet* qryChargesCategories() const { return FqryChargesCategories.get(); }
    TZMPDataSource* dtsChargesCategories() const { return FdtsChargesCategories.get(); }
    void OpenChargesCategories();
    void RefreshChargesCategories();
    void CloseChargesCategories();
    // CHCStandardTextes
    TZMPUniQuery* qryCHCStandardTextes() const { return FqryCHCStandardTextes.get(); }
    TZMPDataSource* dtsCHCStandardTextes() const { return FdtsCHCStandardTextes.get(); }
    void OpenCHCStandardTextes();
    void RefreshCHCStandardTextes();
    void CloseCHCStandardTextes();
    // Companies
    TZMPUniQuery* qryAllCompanies() const { return FqryAllCompanies.get(); }
    TZMPDataSource* dtsAllCompanies() const { return FdtsAllCompanies.get(); }
    TZMPUniDataSet* qryCompanies() const { return FqryCompanies.get(); }
    TZMPDataSource* dtsCompanies() const { return FdtsCompanies.get(); }
    void OpenCompanies();
    void RefreshCompanies();
    void CloseCompanies();
    // COSEMSWorkFor
    TZMPUniQuery* qryCOSEMSWorkFor() const { return FqryCOSEMSWorkFor.get(); }
    TZMPDataSource* dtsCOSEMSWorkFor() const { return FdtsCOSEMSWorkFor.get(); }
    void OpenCOSEMSWorkFor();
    void RefreshCOSEMSWorkFor();
    void CloseCOSEMSWorkFor();
    // Currencies
    TZMPUniQuery* qryAllCurrencies() const { return FqryAllCurrencies.get(); }
    TZMPDataSource* dtsAllCurrencies() const { return FdtsAllCurrencies.get(); }
    TZMPUniDataSet* qryCurrencies() const { return FqryCurrencies.get(); }
    TZMPDataSource* dtsCurrencies() const { return FdtsCurrencies.get(); }
    void OpenCurrencies();
    void RefreshCurrencies();
    void CloseCurrencies();
    // CustomReportGroups
    TZMPUniQuery* qryAllCustomReportGroups() const { return FqryAllCustomReportGroups.get(); }
    TZMPDataSource* dtsAllCustomReportGroups() const { return FdtsAllCustomReportGroups.get(); }
    TZMPUniDataSet* qryCustomReportGroups() const { return FqryCustomReportGroups.get(); }
    TZMPDataSource* dtsCustomReportGroups() const { return FdtsCustomReportGroups.get(); }
    void OpenCustomReportGroups();
    void RefreshCustomReportGroups();
    void CloseCustomReportGroups();
    // DefaultTextes
    TZMPUniQuery* qryAllDefaultTextes() const { return FqryAllDefaultTextes.get(); }
    TZMPDataSource* dtsAllDefaultTextes() const { return FdtsAllDefaultTextes.get(); }
    TZMPUniDataSet* qryDefaultTextes() const { return FqryDefaultTextes.get(); }
    TZMPDataSource* dtsDefaultTextes() const { return FdtsDefaultTextes.get(); }
    void OpenDefaultTextes();
    void RefreshDefaultTextes();
    void CloseDefaultTextes();
    // Employees
    TZMPUniQuery* qryAllEmployees() const { return FqryAllEmployees.get(); }
    TZMPDataSource* dtsAllEmployees() const { return FdtsAllEmployees.get(); }
    TZMPUniDataSet* qryEmployees() const { return FqryEmployees.get(); }
    TZMPDataSource* dtsEmployees() const { return FdtsEmployees.get(); }
    void OpenEmployees();
    void RefreshEmployees();
    void CloseEmployees();
    // EMSACSVisible
    TZMPUniQuery* qryEMSACSVisible() const { return FqryEMSACSVisible.get(); }
    TZMPDataSource* dtsEMSACSVisible() const { return FdtsEMSACSVisible.get(); }
    void OpenEMSACSVisible();
    void RefreshEMSACSVisible();
    void CloseEMSACSVisible();
    // EMSBRSVisible
    TZMPUniQuery* qryEMSBRSVisible() const { return FqryEMSBRSVisible.get(); }
    TZMPDataSource* dtsEMSBRSVisible() const { return FdtsEMSBRSVisible.get(); }
    void OpenEMSBRSVisible();
    void RefreshEMSBRSVisible();
    void CloseEMSBRSVisible();
    // EMSCOSVisible
    TZMPUniQuery* qryEMSCOSVisible() const { return FqryEMSCOSVisible.get(); }
    TZMPDataSource* dtsEMSCOSVisible() const { return FdtsEMSCOSVisible.get(); }
    void OpenEMSCOSVisible();
    void RefreshEMSCOSVisible();
    void CloseEMSCOSVisible();
    // EMSCOSWorkFor
    TZMPUniQuery* qryEMSCOSWorkFor() const { return FqryEMSCOSWorkFor.get(); }
    TZMPDataSource* dtsEMSCOSWorkFor() const { return FdtsEMSCOSWorkFor.get(); }
    void OpenEMSCOSWorkFor();
    void RefreshEMSCOSWorkFor();
    void CloseEMSCOSWorkFor();
    // EMSEMSVisible
    TZMPUniQuery* qryEMSEMSVisible() const { return FqryEMSEMSVisible.get(); }
    TZMPDataSource* dtsEMSEMSVisible() const { return FdtsEMSEMSVisible.get(); }
    void OpenEMSEMSVisible();
    void RefreshEMSEMSVisible();
    void CloseEMSEMSVisible();
    // EMSMASVisible
    TZMPUniQuery* qryEMSMASVisible() const { return FqryEMSMASVisible.get(); }
    TZMPDataSource* dtsEMSMASVisible() const { return FdtsEMSMASVisible.get(); }
    void OpenEMSMASVisible();
    void RefreshEMSMASVisible();
    void CloseEMSMASVisible();
    // EMSMASWorkFor
    TZMPUniQuery* qryEMSMASWorkFor() const { return FqryEMSMASWorkFor.get(); }
    TZMPDataSource* dtsEMSMASWorkFor() const { return FdtsEMSMASWorkFor.get(); }
    void OpenEMSMASWorkFor();
    void RefreshEMSMASWorkFor();
    void CloseEMSMASWorkFor();
    // EMSTimetables
    TZMPUniQuery* qryEMSTimetables() const { return FqryEMSTimetables.get(); }
    TZMPDataSource* dtsEMSTimetables() const { return FdtsEMSTimetables.get(); }
    void OpenEMSTimetables();
    void RefreshEMSTimetables();
    void CloseEMSTimetables();
    // Functions
    TZMPUniQuery* qryAllFunctions() const { return FqryAllFunctions.get(); }
    TZMPDataSource* dtsAllFunctions() const { return FdtsAllFunctions.get(); }
    TZMPUniDataSet* qryFunctions() const { return FqryFunctions.get(); }
    TZMPDataSource* dtsFunctions() const { return FdtsFunctions.get(); }
    void OpenFunctions();
    void RefreshFunctions();
    void CloseFunctions();
    // Mandates
    TZMPUniQuery* qryAllMandates() const { return FqryAllMandates.get(); }
    TZMPDataSource* dtsAllMandates() const { return FdtsAllMandates.get(); }
    TZMPUniDataSet* qryMandates() const { return FqryMandates.get(); }
    TZMPDataSource* dtsMandates() const { return FdtsMandates.get(); }
    void OpenMandates();
    void RefreshMandates();
    void CloseMandates();
    // NumbersGenerator
    TZMPUniQuery* qryAllNumbersGenerator() const { return FqryAllNumbersGenerator.get(); }
    TZMPDataSource* dtsAllNumbersGenerator() const { return FdtsAllNumbersGenerator.get(); }
    TZMPUniDataSet* qryNumbersGenerator() const { return FqryNumbersGenerator.get(); }
    TZMPDataSource* dtsNumbersGenerator() const { return FdtsNumbersGenerator.get(); }
    void OpenNumbersGenerator();
    void RefreshNumbersGenerator();
    void CloseNumbersGenerator();
    // PageSettings
    TZMPUniQuery* qryAllPageSettings() const { return FqryAllPageSettings.get(); }
    TZMPDataSource* dtsAllPageSettings() const { return FdtsAllPageSettings.get(); }
    TZMPUniDataSet* qryPageSettings() const { return FqryPageSettings.get(); }
    TZMPDataSource* dtsPageSettings() const { return FdtsPageSettings.get(); }
    void OpenPageSettings();
    void RefreshPageSettings();
    void ClosePageSettings();
    // PaymentTerms
    TZMPUniQuery* qryAllPaymentTerms() const { return FqryAllPaymentTerms.get(); }
    TZMPDataSource* dtsAllPaymentTerms() const { return FdtsAllPaymentTerms.get(); }
    TZMPUniDataSet* qryPaymentTerms() const { return FqryPaymentTerms.get(); }
    TZMPDataSource* dtsPaymentTerms() const { return FdtsPaymentTerms.get(); }
    void OpenPaymentTerms();
    void RefreshPaymentTerms();
    void ClosePaymentTerms();
    // Profiles
    TZMPUniQuery* qryAllProfiles() const { return FqryAllProfiles.get(); }
    TZMPDataSource* dtsAllProfiles() const { return FdtsAllProfiles.get(); }
    TZMPUniDataSet* qryProfiles() const { return FqryProfiles.get(); }
    TZMPDataSource* dtsProfiles() const { return FdtsProfiles.get(); }
    void OpenProfiles();
    void RefreshProfiles();
    void CloseProfiles();
    // PublicHolidays
    TZMPUniQuery* qryAllPublicHolidays() const { return FqryAllPublicHolidays.get(); }
    TZMPDataSource* dtsAllPublicHolidays() const { return FdtsAllPublicHolidays.get(); }
    TZMPUniDataSet* qryPublicHolidays() const { return FqryPublicHolidays.get(); }
    TZMPDataSource* dtsPublicHolidays() const { return FdtsPublicHolidays.get(); }
    void OpenPublicHolidays();
    void RefreshPublicHolidays();
    void ClosePublicHolidays();
    // PublicHolidaysDates
    TZMPUniQuery* qryPublicHolidaysDates() const { return FqryPublicHolidaysDates.get(); }
    TZMPDataSource* dtsPublicHolidaysDates() const { return FdtsPublicHolidaysDates.get(); }
    void OpenPublicHolidaysDates();
    void RefreshPublicHolidaysDates();
    void ClosePublicHolidaysDates();
    // TaxCodes
    TZMPUniQuery* qryAllTaxCodes() const { return FqryAllTaxCodes.get(); }
    TZMPDataSource* dtsAllTaxCodes() const { return FdtsAllTaxCodes.get(); }
    TZMPUniDataSet* qryTaxCodes() const { return FqryTaxCodes.get(); }
    TZMPDataSource* dtsTaxCodes() const { return FdtsTaxCodes.get(); }
    void OpenTaxCodes();
    void RefreshTaxCodes();
    void CloseTaxCodes();
    // TaxCodeRates
    TZMPUniQuery* qryTaxCodeRates() const { return FqryTaxCodeRates.get(); }
    TZMPDataSource* dtsTaxCodeRates() const { return FdtsTaxCodeRates.get(); }
    void OpenTaxCodeRates();
    void RefreshTaxCodeRates();
    void CloseTaxCodeRates();
    // TimePricesTypes
    TZMPUniQuery* qryAllTimePricesTypes() const { return FqryAllTimePricesTypes.get(); }
    TZMPDataSource* dtsAllTimePricesTypes() const { return FdtsAllTimePricesTypes.get(); }
    TZMPUniDataSet* qryTimePricesTypes() const { return FqryTimePricesTypes.get(); }
    TZMPDataSource* dtsTimePricesTypes() const { return FdtsTimePricesTypes.get(); }
    void OpenTimePricesTypes();
    void RefreshTimePricesTypes();
    void CloseTimePricesTypes();
    // WorkTypes
    TZMPUniQuery* qryAllWorkTypes() const { return FqryAllWorkTypes.get(); }
    TZMPDataSource* dtsAllWorkTypes() const { return FdtsAllWorkTypes.get(); }
    TZMPUniDataSet* qryWorkTypes() const { return FqryWorkTypes.get(); }
    TZMPDataSource* dtsWorkTypes() const { return FdtsWorkTypes.get(); }
    void OpenWorkTypes();
    void RefreshWorkTypes();
    void CloseWorkTypes();
    // WOTStandardTextes
    TZMPUniQuery* qryWOTStandardTextes() const { return FqryWOTStandardTextes.get(); }
    TZMPDataSource* dtsWOTStandardTextes() const { return FdtsWOTStandardTextes.get(); }
    void OpenWOTStandardTextes();
    void RefreshWOTStandardTextes();
    void CloseWOTStandardTextes();
    // BankingRelationships
    TZMPUniQuery* qryAllBankingRelationships() const { return FqryAllBankingRelationships.get(); }
    TZMPDataSource* dtsAllBankingRelationships() const { return FdtsAllBankingRelationships.get(); }
    TZMPUniDataSet* qryBankingRelationships() const { return FqryBankingRelationships.get(); }
    TZMPDataSource* dtsBankingRelationships() const { return FdtsBankingRelationships.get(); }
    void OpenBankingRelationships();
    void RefreshBankingRelationships();
    void CloseBankingRelationships();
    // Countries
    TZMPUniQuery* qryAllCountries() const { return FqryAllCountries.get(); }
    TZMPDataSource* dtsAllCountries() const { return FdtsAllCountries.get(); }
    TZMPUniDataSet* qryCountries() const { return FqryCountries.get(); }
    TZMPDataSource* dtsCountries() const { return FdtsCountries.get(); }
    void OpenCountries();
    void RefreshCountries();
    void CloseCountries();
    // SystemParameters
    TZMPUniQuery* qryAllSystemParameters() const { return FqryAllSystemParameters.get(); }
    TZMPDataSource* dtsAllSystemParameters() const { return FdtsAllSystemParameters.get(); }
    TZMPUniDataSet* qrySystemParameters() const { return FqrySystemParameters.get(); }
    TZMPDataSource* dtsSystemParameters() const { return FdtsSystemParameters.get(); }
    void OpenSystemParameters();
    void RefreshSystemParameters();
    void CloseSystemParameters();
    // EMSCOSLink: refresh only
    void RefreshEMSCOSLink();

private:
    // Create and destroy steps of the module, kept private so only the module runs them.
    void DataModuleCreate();
    void DataModuleDestroy();
    // Fills both unique_ptr arguments in place and adds the query to FQueries. When EmployeeScoped
    // is true it also adds it to FEmployeeQueries.
    void MakeQuery(std::unique_ptr<TZMPUniQuery>& Query, std::unique_ptr<TZMPDataSource>& Source, const char* Name,
                   const char* SQL, bool EmployeeScoped);
    // Builds a filtered view into Clone and its data source. Filter is a dataset filter expression
    // such as "STATUS <> 2".
    void MakeClone(std::unique_ptr<TZMPUniDataSet>& Clone, std::unique_ptr<TZMPDataSource>& Source, const char* Name,
                   const char* Filter);
    // These four helpers are static and take the data sets as arguments, so they use no member
    // state of the module.
    static void OpenPair(TZMPUniQuery* All, std::initializer_list<TZMPUniDataSet*> Clones);
    static void OpenSingle(TZMPUniQuery* Query);
    static void RefreshQuery(TZMPUniQuery* Query);
    static void CloseDataSets(std::initializer_list<TDataSet*> DataSets);
    // KeyField names the column matched against Key. ValueDate picks the row valid at that date,
    // and the result tells whether such a row was found.
    bool LocateValidDatedRow(TZMPUniQuery* Query, const QString& KeyField, const Variant& Key, TDateTime ValueDate);
    // Returns the cached or fetched mask of the month that Date falls in.
    uint32_t MonthMask(TDateTime Date);
    // HasTask true sets the day's bit and false clears it. Add and Remove differ only in this
    // flag.
    void SetDayWithTask(TDateTime Date, bool HasTask);
    // FDaysWithTasksLastNeedUpdating records a change made while an update is open, so it can be
    // announced once when the updates end.
    void MarkDaysWithTasksChanged();
    void AnnounceDaysWithTasksChange();

    // Not owned. Null until SetConnection is called.
    TZMPUniConnection* FConnection = nullptr;
    // Null until SetEmployeeNr is called, which leaves the employee-scoped queries without a key.
    Variant FEmployeeNr = Variant::Null();
    std::unique_ptr<TDaysWithTasksCache> FDaysWithTasksCache;
    // The nesting depth of DaysWithTasksBeginUpdate calls. Zero means no update is open.
    int32_t FDaysWithTasksUpdateCount = 0;
    bool FDaysWithTasksLastNeedUpdating = false;
    std::unique_ptr<TSystemParametersCache> FSystemParametersCache;

    // These pointers own nothing. Each points into a unique_ptr field below and dangles once that
    // field is reset or destroyed.
    std::vector<TZMPUniQuery*> FQueries;          // every query, in creation order
    // A subset of FQueries. Every entry also appears in FQueries.
    std::vector<TZMPUniQuery*> FEmployeeQueries;  // the seven employee-scoped ones
    std::unique_ptr<TZMPUniStoredProc> FspGetDaysWithTasks;
    std::unique_ptr<TZMPUniDataSet> FdsDaysWithTasksLastUpdate;
    std::unique_ptr<TZMPDataSource> FdtsDaysWithTasksLastUpdate;

    // Members are destroyed in reverse order of declaration. Each clone and data source declared
    // after its query therefore goes first, so a clone never outlives the query whose cursor it
    // shares. New lookups should keep that order.
    std::unique_ptr<TZMPUniQuery> FqryAllAbsenceTypes;
    std::unique_ptr<TZMPDataSource> FdtsAllAbsenceTypes;
    std::unique_ptr<TZMPUniDataSet> FqryAbsenceTypes;
    std::unique_ptr<TZMPDataSource> FdtsAbsenceTypes;
    std::unique_ptr<TZMPUniQuery> FqryAllAccounts;
    std::unique_ptr<TZMPDataSource> FdtsAllAccounts;
    std::unique_ptr<TZMPUniDataSet> FqryAccounts;
    std::unique_ptr<TZMPDataSource> FdtsAccounts;
    std::unique_ptr<TZMPUniQuery> FqryAddressContacts;
    std::unique_ptr<TZMPDataSource> FdtsAddressContacts;
    std::unique_ptr<TZMPUniQuery> FqryAddressContactsDesig;
    std::unique_ptr<TZMPDataSource> FdtsAddressContactsDesig;
    std::unique_ptr<TZMPUniQuery> FqryAllAddressCriterias;
    std::unique_ptr<TZMPDataSource> FdtsAllAddressCriterias;
    std::unique_ptr<TZMPUniDataSet> FqryAddressCriterias;
    std::unique_ptr<TZMPDataSource> FdtsAddressCriterias;
    std::unique_ptr<TZMPUniQuery> FqryAddressTitles;
    std::unique_ptr<TZMPDataSource> FdtsAddressTitles;
    std::unique_ptr<TZMPUniQuery> FqryAllAddresses;
    std::unique_ptr<TZMPDataSource> FdtsAllAddresses;
    std::unique_ptr<TZMPUniDataSet> FqryAddresses;
    std::unique_ptr<TZMPDataSource> FdtsAddresses;
    // The second clone of Addresses, declared after the query like the first one.
    std::unique_ptr<TZMPUniDataSet> FqryCustomers;
    std::unique_ptr<TZMPDataSource> FdtsCustomers;
    std::unique_ptr<TZMPUniQuery> FqryAllApplicationAddons;
    std::unique_ptr<TZMPDataSource> FdtsAllApplicationAddons;
    std::unique_ptr<TZMPUniDataSet> FqryApplicationAddons;
    std::unique_ptr<TZMPDataSource> FdtsApplicationAddons;
    std::unique_ptr<TZMPUniQuery> FqryAllChargesCategories;
    std::unique_ptr<TZMPDataSource> FdtsAllChargesCategories;
    std::unique_ptr<TZMPUniDataSet> FqryChargesCategories;
    std::unique_ptr<TZMPDataSource> FdtsChargesCategories;
    std::unique_ptr<TZMPUniQuery> FqryCHCStandardTextes;
    std::unique_ptr<TZMPDataSource> FdtsCHCStandardTextes;
    std::unique_ptr<TZMPUniQuery> FqryAllCompanies;
    std::unique_ptr<TZMPDataSource> FdtsAllCompanies;
    std::unique_ptr<TZMPUniDataSet> FqryCompanies;
    std::unique_ptr<TZMPDataSource> FdtsCompanies;
    std::unique_ptr<TZMPUniQuery> FqryCOSEMSWorkFor;
    std::unique_ptr<TZMPDataSource> FdtsCOSEMSWorkFor;
    std::unique_ptr<TZMPUniQuery> FqryAllCurrencies;
    std::unique_ptr<TZMPDataSource> FdtsAllCurrencies;
    std::unique_ptr<TZMPUniDataSet> FqryCurrencies;
    std::unique_ptr<TZMPDataSource> FdtsCurrencies;
    std::unique_ptr<TZMPUniQuery> FqryAllCustomReportGroups;
    std::unique_ptr<TZMPDataSource> FdtsAllCustomReportGroups;
    std::unique_ptr<TZMPUniDataSet> FqryCustomReportGroups;
    std::unique_ptr<TZMPDataSource> FdtsCustomReportGroups;
    std::unique_ptr<TZMPUniQuery> FqryAllDefaultTextes;
    std::unique_ptr<TZMPDataSource> FdtsAllDefaultTextes;
    std::unique_ptr<TZMPUniDataSet> FqryDefaultTextes;
    std::unique_ptr<TZMPDataSource> FdtsDefaultTextes;
    std::unique_ptr<TZMPUniQuery> FqryAllEmployees;
    std::unique_ptr<TZMPDataSource> FdtsAllEmployees;
    std::unique_ptr<TZMPUniDataSet> FqryEmployees;
    std::unique_ptr<TZMPDataSource> FdtsEmployees;
    std::unique_ptr<TZMPUniQuery> FqryEMSACSVisible;
    std::unique_ptr<TZMPDataSource> FdtsEMSACSVisible;
    std::unique_ptr<TZMPUniQuery> FqryEMSBRSVisible;
    std::unique_ptr<TZMPDataSource> FdtsEMSBRSVisible;
    std::unique_ptr<TZMPUniQuery> FqryEMSCOSVisible;
    std::unique_ptr<TZMPDataSource> FdtsEMSCOSVisible;
    std::unique_ptr<TZMPUniQuery> FqryEMSCOSWorkFor;
    std::unique_ptr<TZMPDataSource> FdtsEMSCOSWorkFor;
    std::unique_ptr<TZMPUniQuery> FqryEMSEMSVisible;
    std::unique_ptr<TZMPDataSource> FdtsEMSEMSVisible;
    std::unique_ptr<TZMPUniQuery> FqryEMSMASVisible;
    std::unique_ptr<TZMPDataSource> FdtsEMSMASVisible;
    std::unique_ptr<TZMPUniQuery> FqryEMSMASWorkFor;
    std::unique_ptr<TZMPDataSource> FdtsEMSMASWorkFor;
    std::unique_ptr<TZMPUniQuery> FqryEMSTimetables;
    std::unique_ptr<TZMPDataSource> FdtsEMSTimetables;
    std::unique_ptr<TZMPUniQuery> FqryAllFunctions;
    std::unique_ptr<TZMPDataSource> FdtsAllFunctions;
    std::unique_ptr<TZMPUniDataSet> FqryFunctions;
    std::unique_ptr<TZMPDataSource> FdtsFunctions;
    std::unique_ptr<TZMPUniQuery> FqryAllMandates;
    std::unique_ptr<TZMPDataSource> FdtsAllMandates;
    std::unique_ptr<TZMPUniDataSet> FqryMandates;
    std::unique_ptr<TZMPDataSource> FdtsMandates;
    std::unique_ptr<TZMPUniQuery> FqryAllNumbersGenerator;
    std::unique_ptr<TZMPDataSource> FdtsAllNumbersGenerator;
    std::unique_ptr<TZMPUniDataSet> FqryNumbersGenerator;
    std::unique_ptr<TZMPDataSource> FdtsNumbersGenerator;
    std::unique_ptr<TZMPUniQuery> FqryAllPageSettings;
    std::unique_ptr<TZMPDataSource> FdtsAllPageSettings;
    std::unique_ptr<TZMPUniDataSet> FqryPageSettings;
    std::unique_ptr<TZMPDataSource> FdtsPageSettings;
    std::unique_ptr<TZMPUniQuery> FqryAllPaymentTerms;
    std::unique_ptr<TZMPDataSource> FdtsAllPaymentTerms;
    std::unique_ptr<TZMPUniDataSet> FqryPaymentTerms;
    std::unique_ptr<TZMPDataSource> FdtsPaymentTerms;
    std::unique_ptr<TZMPUniQuery> FqryAllProfiles;
    std::unique_ptr<TZMPDataSource> FdtsAllProfiles;
    std::unique_ptr<TZMPUniDataSet> FqryProfiles;
    std::unique_ptr<TZMPDataSource> FdtsProfiles;
    std::unique_ptr<TZMPUniQuery> FqryAllPublicHolidays;
    std::unique_ptr<TZMPDataSource> FdtsAllPublicHolidays;
    std::unique_ptr<TZMPUniDataSet> FqryPublicHolidays;
    std::unique_ptr<TZMPDataSource> FdtsPublicHolidays;
    std::unique_ptr<TZMPUniQuery> FqryPublicHolidaysDates;
    std::unique_ptr<TZMPDataSource> FdtsPublicHolidaysDates;
    std::unique_ptr<TZMPUniQuery> FqryAllTaxCodes;
    std::unique_ptr<TZMPDataSource> FdtsAllTaxCodes;
    std::unique_ptr<TZMPUniDataSet> FqryTaxCodes;
    std::unique_ptr<TZMPDataSource> FdtsTaxCodes;
    std::unique_ptr<TZMPUniQuery> FqryTaxCodeRates;
    std::unique_ptr<TZMPDataSource> FdtsTaxCodeRates;
    std::unique_ptr<TZMPUniQuery> FqryAllTimePricesTypes;
    std::unique_ptr<TZMPDataSource> FdtsAllTimePricesTypes;
    std::unique_ptr<TZMPUniDataSet> FqryTimePricesTypes;
    std::unique_ptr<TZMPDataSource> FdtsTimePricesTypes;
    std::unique_ptr<TZMPUniQuery> FqryAllWorkTypes;
    std::unique_ptr<TZMPDataSource> FdtsAllWorkTypes;
    std::unique_ptr<TZMPUniDataSet> FqryWorkTypes;
    std::unique_ptr<TZMPDataSource> FdtsWorkTypes;
    std::unique_ptr<TZMPUniQuery> FqryWOTStandardTextes;
    std::unique_ptr<TZMPDataSource> FdtsWOTStandardTextes;
    std::unique_ptr<TZMPUniQuery> FqryAllBankingRelationships;
    std::unique_ptr<TZMPDataSource> FdtsAllBankingRelationships;
    std::unique_ptr<TZMPUniDataSet> FqryBankingRelationships;
    std::unique_ptr<TZMPDataSource> FdtsBankingRelationships;
    std::unique_ptr<TZMPUniQuery> FqryAllCountries;
    std::unique_ptr<TZMPDataSource> FdtsAllCountries;
    std::unique_ptr<TZMPUniDataSet> FqryCountries;
    std::unique_ptr<TZMPDataSource> FdtsCountries;
    // The last group follows the same order as the others: query, source, clone, source.
    std::unique_ptr<TZMPUniQuery> FqryAllSystemParameters;
    std::unique_ptr<TZMPDataSource> FdtsAllSystemParameters;
    std::unique_ptr<TZMPUniDataSet> FqrySystemParameters;
    std::unique_ptr<TZMPDataSource> FdtsSystemParameters;};

// The one lookup module of the program, made by the main window after the sign-in.
extern TDMLookupData* DMLookupData;
