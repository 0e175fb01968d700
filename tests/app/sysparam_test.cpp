/*
 * Tests the lookup module's two caches against a fake REST service. One holds system parameters
 * fetched by a stored procedure and kept per name (case ignored), company and type. The other
 * holds per-month day masks for one employee, fetched in a single request that covers months
 * around the asked ones. Each fixture installs the fake service, sets its answer handler, then
 * creates a TDMLookupData on the session connection; TearDown frees the module before removing the
 * service. The tests count the requests the service received to tell a cache hit from a new
 * question.
 */
#include "app/DMLookupData.h"
#include "data/ZMPRESTConnection.h"
#include "data/ZMPUniQuery.h"
#include "dmbasic_rest_support.h"
#include "platform/core/ZMPExceptions.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <ostream>
#include <map>

namespace {

// ---------------------------------------------------------------- system-parameter cache

class SysParamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FService = InstallFakeService();
        // The procedure answers with the value kept for the asked name (Null when none).
        FService->OnExecute = [this](const TFakeRequest& r) {
            const QJsonObject command = r.Json().toArray().at(0).toObject();
            EXPECT_EQ(command.value("commandText").toString(), "P_GET_SYS_PARAM_VALUE");
            EXPECT_EQ(command.value("commandType").toInt(), 1);
            QString name;
            for (const QJsonValue& p : command.value("parameters").toArray())
                if (p.toObject().value("name").toString() == "@ParamName")
                    name = p.toObject().value("value").toString();
            const auto it = FValues.find(name.toUpper());
            QJsonObject out;
            out.insert("name", "@Value");
            out.insert("value", it == FValues.end() ? QJsonValue() : QJsonValue(it->second));
            return ExecuteAnswer(1, QJsonArray{out});
        };
        // Created after the fake service is installed, so its session connection goes to the fake.
        FLookup = std::make_unique<TDMLookupData>();
        FLookup->SetConnection(SessionConnection());
    }

    void TearDown() override
    {
        FLookup.reset();
        RemoveFakeService();
    }

    std::shared_ptr<TFakeRESTService> FService;
    // Answers keyed by upper-case name. Changing an entry after a first answer shows whether a
    // later call used the cache.
    std::map<QString, QString> FValues;
    std::unique_ptr<TDMLookupData> FLookup;
};

TEST_F(SysParamTest, AskedOnceThenServedFromTheCacheUntilCompaniesAreRefreshed)
{
    FValues["MAX_ATTACHMENT_SIZE"] = "12.5";
    EXPECT_EQ(FLookup->GetSystemParameter("MAX_ATTACHMENT_SIZE", Variant::Null(), sptFloat), Variant(12.5));
    ASSERT_EQ(FService->CountExecutes(), 1);

    // The request: name, type, company and the output value, as the procedure declares them.
    const QJsonArray params = FService->Requests.front().Json().toArray().at(0).toObject().value("parameters").toArray();
    QStringList names;
    for (const QJsonValue& p : params)
        names << p.toObject().value("name").toString();
    EXPECT_EQ(names, QStringList({"@RETURN_VALUE", "@ParamName", "@ParamType", "@CosNr", "@Value"}));
    // @ParamType carries 3 for this sptFloat question, @CosNr is null because the company was
    // Null, and @Value has direction 3.
    EXPECT_EQ(params.at(2).toObject().value("value").toInt(), 3);
    EXPECT_TRUE(params.at(3).toObject().value("value").isNull());
    EXPECT_EQ(params.at(4).toObject().value("direction").toInt(), 3);

    // The same question in another case is the same entry; nothing is sent.
    FValues["MAX_ATTACHMENT_SIZE"] = "99";
    EXPECT_EQ(FLookup->GetSystemParameter("max_attachment_size", Variant::Null(), sptFloat), Variant(12.5));
    EXPECT_EQ(FService->CountExecutes(), 1);

    // Another type or another company is another question.
    EXPECT_EQ(FLookup->GetSystemParameter("MAX_ATTACHMENT_SIZE", Variant::Null(), sptInteger), Variant(99));
    EXPECT_EQ(FLookup->GetSystemParameter("MAX_ATTACHMENT_SIZE", Key(3), sptFloat), Variant(99.0));
    EXPECT_EQ(FService->CountExecutes(), 3);

    // After RefreshCompanies, the first question is sent again and gets the new value: 4 requests.
    FLookup->RefreshCompanies();
    EXPECT_EQ(FLookup->GetSystemParameter("MAX_ATTACHMENT_SIZE", Variant::Null(), sptFloat), Variant(99.0));
    EXPECT_EQ(FService->CountExecutes(), 4);
}

// A null answer is kept like any value, so the second ask sends nothing; NVL then gives the
// caller's default, 6. After RefreshAll, the question is sent again.
TEST_F(SysParamTest, NullValueIsCachedAndTheCallersDefaultApplies)
{
    const Variant v = FLookup->GetSystemParameter("USER_PASSWORD_MIN_LENGTH", Variant::Null(), sptInteger);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(NVL(v, 6), Variant(6));
    EXPECT_TRUE(FLookup->GetSystemParameter("USER_PASSWORD_MIN_LENGTH", Variant::Null(), sptInteger).IsNull());
    EXPECT_EQ(FService->CountExecutes(), 1);

    FLookup->RefreshAll();
    FLookup->GetSystemParameter("USER_PASSWORD_MIN_LENGTH", Variant::Null(), sptInteger);
    EXPECT_EQ(FService->CountExecutes(), 2);
}

// name becomes the gtest case name, text is the procedure's answer, type is the type asked, and
// expected is the converted Variant.
struct ConversionCase {
    const char* name;
    const char* text;
    TSystemParameterType type;
    Variant expected;
};
// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// Reuses the fixture's fake service for each parameter set.
class SysParamConversion : public SysParamTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(SysParamConversion, TextIsConvertedByItsType)
{
    const ConversionCase& c = GetParam();
    // Every case is stored and asked under the single name "P".
    FValues["P"] = QString::fromUtf8(c.text);
    EXPECT_EQ(FLookup->GetSystemParameter("P", Variant::Null(), c.type), c.expected);
}

// Cases include an apostrophe as the thousands separator ("1'250.75" gives 1250.75), any nonzero
// number or the word "true" as true, a date and time with a colon before the milliseconds, and a
// GUID kept as text. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, SysParamConversion, ::testing::Values(
    ConversionCase{"Text", "Texte libre", sptString, Variant("Texte libre")},
    ConversionCase{"Integer", "42", sptInteger, Variant(42)},
    ConversionCase{"Float", "1.5", sptFloat, Variant(1.5)},
    ConversionCase{"FloatWithThousands", "1'250.75", sptFloat, Variant(1250.75)},
    ConversionCase{"BooleanOne", "1", sptBoolean, Variant(true)},
    ConversionCase{"BooleanZero", "0", sptBoolean, Variant(false)},
    ConversionCase{"BooleanOtherNumber", "2", sptBoolean, Variant(true)},
    ConversionCase{"BooleanWord", "true", sptBoolean, Variant(true)},
    ConversionCase{"DateTime", "2024-03-01 10:30:00:000", sptDateTime, Variant(TDateTime::EncodeDateTime(2024, 3, 1, 10, 30, 0))},
    ConversionCase{"Guid", "{0000000A-0000-0000-0000-000000000000}", sptGUID, Variant("{0000000A-0000-0000-0000-000000000000}")}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed conversion raises EConvertError and stores no entry, so the next ask, now answered "1",
// goes to the service again: 2 requests.
TEST_F(SysParamTest, TextThatDoesNotConvertRaisesAndIsAskedAgain)
{
    FValues["ENABLE_CUSTOM_REPORTS"] = "peut-être";
    EXPECT_THROW(FLookup->GetSystemParameter("ENABLE_CUSTOM_REPORTS", Variant::Null(), sptBoolean), EConvertError);
    EXPECT_FALSE(FLookup->SystemParametersCache()->KeyExists("ENABLE_CUSTOM_REPORTS", Variant::Null(), sptBoolean));
    FValues["ENABLE_CUSTOM_REPORTS"] = "1";
    EXPECT_EQ(FLookup->GetSystemParameter("ENABLE_CUSTOM_REPORTS", Variant::Null(), sptBoolean), Variant(true));
    EXPECT_EQ(FService->CountExecutes(), 2);
}

// The refused call reaches the caller as EZMPSqlError, and the cache stays empty.
TEST_F(SysParamTest, ServiceErrorsReachTheCallerAndNothingIsCached)
{
    FService->RefuseNextExecute(50001, "procédure refusée");
    EXPECT_THROW(FLookup->GetSystemParameter("X", Variant::Null(), sptString), EZMPSqlError);
    EXPECT_EQ(FLookup->SystemParametersCache()->Count(), 0);
}

// "Max_Size" and "MAX_SIZE" are one key, so 2.0 replaces 1.0; company Key(1) and type 2 are
// separate entries, giving 3 in all. A missing key throws, and the message names the name, the
// company and the type.
TEST(SysParamCache, KeysCompareByUpperNameCompanyAndType)
{
    TDMLookupData::TSystemParametersCache cache;
    cache.UpdateSystemParameter("Max_Size", Variant::Null(), 3, 1.0);
    cache.UpdateSystemParameter("MAX_SIZE", Variant::Null(), 3, 2.0);   // replaces
    cache.UpdateSystemParameter("MAX_SIZE", Key(1), 3, 3.0);
    cache.UpdateSystemParameter("MAX_SIZE", Variant::Null(), 2, 4);
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_EQ(cache.GetSystemParameter("max_size", Variant::Null(), 3), Variant(2.0));
    EXPECT_EQ(cache.GetSystemParameter("max_size", Key(1), 3), Variant(3.0));
    try {
        cache.GetSystemParameter("OTHER", Key(1), 5);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "SystemParameter not found (ParamName : OTHER, CosNr : " + Key(1) + ", DataType : 5)");
    }
    // Names that differ only in case must be equal and give equal hashes, or the case-insensitive
    // lookups above would miss.
    TDMLookupData::TSystemParameterKeyComparer comparer;
    const TDMLookupData::TSystemParameterKey a{"abc", Key(1), 2}, b{"ABC", Key(1), 2};
    EXPECT_TRUE(comparer.Equals(a, b));
    EXPECT_EQ(comparer.GetHashCode(a), comparer.GetHashCode(b));
    cache.Clear();
    EXPECT_FALSE(cache.KeyExists("MAX_SIZE", Variant::Null(), 3));
}

// ------------------------------------------------------------------ days-with-tasks cache

struct MonthMask {
    int year, month;
    uint32_t mask;
};

// Answers the days-with-tasks procedure from FMasks for employee 7; FStamps counts each time the
// cache posts its last-update record.
class DaysWithTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FService = InstallFakeService();
        // One row per month of the asked window; the masks of FMasks, 0 elsewhere.
        FService->OnStoredProc = [this](const TFakeRequest& r) {
            EXPECT_EQ(r.CommandText(), "P_GET_EMS_DAYS_WITH_TASKS");
            int y = r.Parameter("@YearFrom").toInt(), m = r.Parameter("@MonthFrom").toInt();
            const int yTo = r.Parameter("@YearTo").toInt(), mTo = r.Parameter("@MonthTo").toInt();
            TFakeTable t;
            t.Columns = {{"YEAR", wire::Int}, {"MONTH", wire::Int}, {"EXISTING_DAYS", wire::Int}};
            while (y * 12 + m <= yTo * 12 + mTo) {
                // FSkipYear and FSkipMonth leave one month out of the answer.
                if (!(y == FSkipYear && m == FSkipMonth))
                    t.Rows.push_back(QJsonArray{y, m, qint64(FMasks[y * 100 + m])});
                if (++m > 12) {
                    m = 1;
                    ++y;
                }
            }
            return t.Answer();
        };
        FLookup = std::make_unique<TDMLookupData>();
        FLookup->SetConnection(SessionConnection());
        FLookup->SetEmployeeNr(Key(7));
        // Counts posts of the last-update data set, which is how the cache announces a change.
        FLookup->dsDaysWithTasksLastUpdate()->AfterPost = [this](TDataSet*) { ++FStamps; };
    }

    void TearDown() override
    {
        FLookup.reset();
        RemoveFakeService();
    }

    std::shared_ptr<TFakeRESTService> FService;
    // Keyed by year*100+month, for example 202411.
    std::map<int, uint32_t> FMasks;
    // Zero skips nothing, since year 0 is never asked for.
    int FSkipYear = 0, FSkipMonth = 0;
    std::unique_ptr<TDMLookupData> FLookup;
    int FStamps = 0;
};

// Asking for 3 months from November 2024 sends one request, for May 2024 to August 2025. February
// 2025 and May 2024 then come from that answer, so no new request is sent.
TEST_F(DaysWithTasksTest, OneRequestFillsSixMonthsAroundTheShownOnes)
{
    FMasks[202411] = 0x1;
    // Bit day-1 holds each day: 0x80000000 >> 1 is 0x40000000, bit 30, which is the 31st.
    FMasks[202412] = 0x80000000u >> 1;   // the 31st
    FMasks[202501] = 0x6;
    const TLongWordArray masks = FLookup->GetDaysWithTasks(2024, 11, 3);
    EXPECT_EQ(masks, TLongWordArray({0x1, 0x40000000, 0x6}));
    ASSERT_EQ(FService->Requests.size(), 1u);
    const TFakeRequest& r = FService->Requests.front();
    EXPECT_EQ(r.Parameter("@EmsNr").toString(), Key(7));
    EXPECT_EQ(r.Parameter("@YearFrom").toInt(), 2024);
    EXPECT_EQ(r.Parameter("@MonthFrom").toInt(), 5);
    EXPECT_EQ(r.Parameter("@YearTo").toInt(), 2025);
    EXPECT_EQ(r.Parameter("@MonthTo").toInt(), 8);

    EXPECT_EQ(FLookup->GetDaysWithTasks(2025, 2, 1), TLongWordArray({0}));
    EXPECT_EQ(FLookup->GetDaysWithTasks(2024, 5, 0).size(), 1u);   // a count below 1 is 1
    EXPECT_EQ(FService->Requests.size(), 1u);
}

TEST_F(DaysWithTasksTest, DayTestsReadTheMonthsBit)
{
    // Bit 30 is the 31st; 1 April falls in another month, whose mask is 0.
    FMasks[202403] = 1u << 30;   // 31 March
    EXPECT_TRUE(FLookup->IsDayWithTasks(TDateTime::EncodeDate(2024, 3, 31)));
    EXPECT_FALSE(FLookup->IsDayWithTasks(TDateTime::EncodeDate(2024, 3, 30)));
    EXPECT_FALSE(FLookup->IsDayWithTasks(TDateTime::EncodeDate(2024, 4, 1)));
}

// 20 May is bit 19. Setting a bit that is already set, or clearing one that is already clear,
// posts no stamp, and every call stays within the one May request.
TEST_F(DaysWithTasksTest, AddAndRemoveChangeTheMaskAndTheStampOnlyWhenTheBitChanges)
{
    FMasks[202405] = 0x1;   // the 1st
    const TDateTime may1 = TDateTime::EncodeDate(2024, 5, 1);
    const TDateTime may20 = TDateTime::EncodeDate(2024, 5, 20);

    FLookup->AddDayWithTask(may20);
    EXPECT_EQ(FLookup->GetDaysWithTasks(2024, 5, 1), TLongWordArray({0x1 | (1u << 19)}));
    EXPECT_EQ(FStamps, 1);

    FLookup->AddDayWithTask(may1);   // already set
    EXPECT_EQ(FStamps, 1);

    FLookup->RemoveDayWithTask(may1);
    EXPECT_EQ(FLookup->GetDaysWithTasks(2024, 5, 1), TLongWordArray({1u << 19}));
    EXPECT_FALSE(FLookup->IsDayWithTasks(may1));
    EXPECT_EQ(FStamps, 2);

    FLookup->RemoveDayWithTask(may1);   // already clear
    EXPECT_EQ(FStamps, 2);
    EXPECT_EQ(FService->Requests.size(), 1u);
}

// Begin and end nest like a counter, and the stamp is posted only when the outermost end is
// reached. Days 3, 4 and 5 set bits 2 to 4, giving 0b11100.
TEST_F(DaysWithTasksTest, ChangesInsideAnUpdateAreAnnouncedOnceAtTheEnd)
{
    FLookup->DaysWithTasksBeginUpdate();
    FLookup->DaysWithTasksBeginUpdate();
    EXPECT_TRUE(FLookup->DaysWithTasksIsUpdating());
    for (int day : {3, 4, 5})
        FLookup->AddDayWithTask(TDateTime::EncodeDate(2024, 6, day));
    FLookup->DaysWithTasksEndUpdate();
    EXPECT_EQ(FStamps, 0);
    FLookup->DaysWithTasksEndUpdate();
    EXPECT_FALSE(FLookup->DaysWithTasksIsUpdating());
    EXPECT_EQ(FStamps, 1);
    EXPECT_EQ(FLookup->GetDaysWithTasks(2024, 6, 1), TLongWordArray({0b11100}));

    // An end without a begin changes nothing and does not disturb the next bracket.
    FLookup->DaysWithTasksEndUpdate();
    FLookup->DaysWithTasksBeginUpdate();
    EXPECT_TRUE(FLookup->DaysWithTasksIsUpdating());
    FLookup->AddDayWithTask(TDateTime::EncodeDate(2024, 6, 10));
    EXPECT_EQ(FStamps, 1);
    FLookup->DaysWithTasksEndUpdate();
    EXPECT_EQ(FStamps, 2);
}

// Setting the same employee keeps the cache and posts no stamp. Another employee empties it with
// one stamp, and the next request carries 8; RefreshAll empties it again with one more stamp.
TEST_F(DaysWithTasksTest, EmployeeChangeEmptiesTheCacheAndTheSameEmployeeKeepsIt)
{
    FLookup->GetDaysWithTasks(2024, 5, 1);
    const int stamps = FStamps;
    FLookup->SetEmployeeNr(Key(7));
    EXPECT_TRUE(FLookup->DaysWithTasksCache()->KeyExists(2024, 5));
    EXPECT_EQ(FStamps, stamps);

    FLookup->SetEmployeeNr(Key(8));
    EXPECT_EQ(FLookup->DaysWithTasksCache()->Count(), 0);
    EXPECT_EQ(FStamps, stamps + 1);
    FLookup->GetDaysWithTasks(2024, 5, 1);
    ASSERT_EQ(FService->Requests.size(), 2u);
    EXPECT_EQ(FService->Requests.back().Parameter("@EmsNr").toString(), Key(8));

    FLookup->RefreshAll();
    EXPECT_EQ(FLookup->DaysWithTasksCache()->Count(), 0);
    EXPECT_EQ(FStamps, stamps + 2);
}

// When the answer lacks the asked month, the call raises this message and leaves the procedure's
// data set closed.
TEST_F(DaysWithTasksTest, MonthLeftOutByTheServiceRaises)
{
    FSkipYear = 2024;
    FSkipMonth = 5;
    try {
        FLookup->GetDaysWithTasks(2024, 5, 1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Days with tasks not found (Year : 2024, Month : 5)");
    }
    EXPECT_FALSE(FLookup->spGetDaysWithTasks()->Active());
}

// Each update replaces that month's mask, so December holds 9 and the cache has 2 entries; reading
// a month that is missing throws.
TEST(DaysWithTasksCache, MasksPerMonth)
{
    TDMLookupData::TDaysWithTasksCache cache;
    cache.UpdateDaysWithTasks(2024, 12, 5);
    cache.UpdateDaysWithTasks(2025, 1, 7);
    cache.UpdateDaysWithTasks(2024, 12, 9);
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.GetDaysWithTasks(2024, 12), 9u);
    EXPECT_TRUE(cache.KeyExists(2025, 1));
    EXPECT_FALSE(cache.KeyExists(2025, 12));
    EXPECT_THROW(cache.GetDaysWithTasks(2025, 12), Exception);
}

} // namespace
