// Every SQL text that the program's data modules send (sign-in, lookups, master data)
// runs on the service's schema, with the demo data, and answers typed columns.
#include "service_support.h"

#include <gtest/gtest.h>

#include <set>

using kvtest::Reply;
using kvtest::ServiceProcess;

namespace {

// The demo rows the texts refer to.
const char* kJdupont = "{632BC4DB-21FF-5FB7-860F-C1C0FF9A38C8}";

// One SQL text as the program sends it, with the parameters it binds and a lower bound on the rows
// the demo data must give.
struct SqlCase {
    const char* what;
    std::string sql;     // the text as sent: lines joined by CRLF, ":NAME" already "@NAME"
    std::string params;  // JSON array
    // Zero means the case checks only that the text runs and its column types are valid.
    int minRows;         // rows the demo data gives at least
};

// Joins the lines with CRLF between them and none at the end: {"SELECT *", "FROM T"} gives "SELECT
// *\r\nFROM T". An empty list gives an empty string.
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* l : lines) {
        if (!s.empty())
            s += "\r\n";
        s += l;
    }
    return s;
}

// Builds one input parameter of type 25 with size 16. An empty value becomes JSON null, so
// Guid("NR", "") gives {"name":"@NR","type":25,"value":null,...}, which makes the "@X IS NOT NULL"
// branches of the texts false.
std::string Guid(const std::string& name, const std::string& value)
{
    return R"({"name":"@)" + name + R"(","type":25,"value":)" + (value.empty() ? "null" : "\"" + value + "\"") +
           R"(,"direction":1,"size":16,"precision":255})";
}

} // namespace

// Runs every case below through the query endpoint. Each case must answer 200 and reach its row
// count. Every column type must fall in 1..26, and "SELECT *" lookups must carry the four common
// lookup columns.
TEST(ServiceProgramSql, EveryTextOfTheDataModulesRuns)
{
    ServiceProcess svc;
    std::string token = svc.Login("jdupont", "Dupont-2024");
    // Returns the first column of the first row, or an empty string when the query fails or finds
    // nothing. That empty string then reaches the cases as a null parameter, so later cases can
    // still run.
    auto nrOf = [&](const std::string& sql) {
        Reply r = svc.Post("/v1/sql/openquery", kvtest::OpenQueryBody(sql), token);
        EXPECT_EQ(r.status, 200) << sql << " " << r.body;
        return r.status == 200 && r.json["rows"].Size() ? std::string(r.json["rows"][0][0].GetString()) : std::string();
    };
    std::string adr = nrOf("SELECT NR FROM T_ADDRESSES WHERE NAME = N'Garage Rochat'");
    std::string mas = nrOf("SELECT NR FROM T_MANDATES WHERE MANDATE_NUMBER = N'M0001'");
    // No filter: the key of whichever company row comes first is used.
    std::string cos = nrOf("SELECT NR FROM T_COMPANIES");
    std::string fus = nrOf("SELECT NR FROM T_FUNCTIONS WHERE DESIGNATION = N'Associé'");
    std::string wot = nrOf("SELECT NR FROM T_WORK_TYPES WHERE DESIGNATION = N'Comptabilité'");
    std::string chc = nrOf("SELECT NR FROM T_CHARGES_CATEGORIES WHERE DESIGNATION = N'Déplacements'");
    // The demo employee's key is taken from the constant rather than queried, as the
    // employee-scoped texts need it.
    std::string ems = kJdupont;

    // Each entry is what, sql, params, minRows. The texts are kept line for line, so the CRLF
    // joins match what the program sends.
    std::vector<SqlCase> cases = {
        {"sign-in: the employee, his rights and his password validity",
         Lines({"SELECT EMS.NR, EMS.CODE, EMS.NAME, EMS.FIRST_NAME, EMS.PRS_NR, EMS.LOGIN_NAME, PRS.ENABLED_ACTIONS",
                ", CAST(ISNULL(dbo.F_GET_SYS_PARAM_VALUE(N'USER_PASSWORD_DURATION', 2, NULL), 0) AS int) AS USER_PASSWORD_DURATION",
                ", EMS.PASSWORD_UPDATE_DATE", ", EMS.PASSWORD_NEVER_EXPIRES",
                ", DATEDIFF(day, [dbo].[F_GET_DATE](), DATEADD(day, CAST(ISNULL(dbo.F_GET_SYS_PARAM_VALUE(N'USER_PASSWORD_DURATION', 2, NULL), 0) AS int), EMS.PASSWORD_UPDATE_DATE)) AS PASSWORD_REMAINING_VALIDITY",
                "FROM   T_EMPLOYEES EMS", "LEFT OUTER JOIN T_PROFILES AS PRS", "ON     EMS.PRS_NR = PRS.NR",
                "WHERE  EMS.LOGIN_NAME = 'jdupont'",
                "AND    CAST([dbo].[F_GET_DATE]() AS date) BETWEEN CAST(EMS.INPUT_DATE AS date) AND CAST(ISNULL(EMS.OUTPUT_DATE, [dbo].[F_GET_DATE]()) AS date)",
                "AND    EMS.MAIN_PROG_ACCESS = 1", "AND    EMS.STATUS <> 2"}),
         "[]", 1},
        {"custom reports", Lines({"SELECT CRS.NR, CRS.CRG_NR, CRS.DESIGNATION, CRS.HINT, CRS.URL", "FROM   T_CUSTOM_REPORTS CRS", "WHERE  CRS.STATUS <> 2"}), "[]", 1},
        {"custom report groups", Lines({"SELECT CRG.NR, CRG.CRG_NR, CRG.DESIGNATION, CRG.LEVEL", "FROM   V_CUSTOM_REPORT_GROUPS_HIERARCHY CRG"}), "[]", 2},
        {"employee timetables", Lines({"SELECT *", "FROM   T_EMS_TIMETABLES", "ORDER BY EMS_NR, VALUE_DATE DESC"}), "[]", 3},
        {"tax code rates", Lines({"SELECT *", "FROM   T_TAX_CODE_RATES", "ORDER BY TAC_NR, VALUE_DATE DESC"}), "[]", 3},
        {"address", Lines({"SELECT *", "FROM   T_ADDRESSES", "WHERE  NR = @NR"}), "[" + Guid("NR", adr) + "]", 1},
        {"address contacts", Lines({"SELECT *", "FROM   T_ADDRESS_CONTACTS", "WHERE  ADR_NR = @ADDRESS_NR"}), "[" + Guid("ADDRESS_NR", adr) + "]", 1},
        {"address contacts to", Lines({"SELECT *", "FROM   T_ADDRESS_CONTACTS", "WHERE  CONTACT_ADR_NR = @ADDRESS_NR"}), "[" + Guid("ADDRESS_NR", adr) + "]", 0},
        {"address mandates", Lines({"SELECT *", "FROM V_EMS_MAS_VISIBLE AS MAS", "WHERE MAS.ADR_NR = @ADDRESS_NR", "AND MAS.EMV_EMS_NR = @EMSNR", "ORDER BY MAS.START_DATE DESC, MAS.MANDATE_NUMBER"}),
         "[" + Guid("ADDRESS_NR", adr) + "," + Guid("EMSNR", ems) + "]", 1},
        {"address accounts", Lines({"SELECT *", "FROM V_EMS_ACS_VISIBLE AS ACS", "WHERE ACS.ADR_NR = @ADDRESS_NR", "AND ACS.EMV_EMS_NR = @EMSNR", "ORDER BY ACS.ACCOUNT_NUMBER"}),
         "[" + Guid("ADDRESS_NR", adr) + "," + Guid("EMSNR", ems) + "]", 1},
        {"attachments of an address", Lines({"SELECT ADL.*, ATT.FILE_NAME, DATALENGTH(DATA) AS SIZE", "FROM   T_ADDRESS_ATT_LINK AS ADL", "INNER JOIN T_ATTACHMENTS AS ATT", "ON ATT.NR = ADL.ATT_NR", "WHERE  ADL.ADR_NR = @CURRENTNR", "ORDER BY ATT.FILE_NAME"}),
         "[" + Guid("CURRENTNR", adr) + "]", 0},
        {"attachments of a mandate", Lines({"SELECT MAL.*, ATT.FILE_NAME, DATALENGTH(DATA) AS SIZE", "FROM   T_MANDATE_ATT_LINK AS MAL", "INNER JOIN T_ATTACHMENTS AS ATT", "ON ATT.NR = MAL.ATT_NR", "WHERE  MAL.MAS_NR = @CURRENTNR", "ORDER BY ATT.FILE_NAME"}),
         "[" + Guid("CURRENTNR", mas) + "]", 0},
        {"inserted attachment", Lines({"SELECT *", "FROM   T_ATTACHMENTS"}), "[]", 0},
        {"one attachment", Lines({"SELECT *", "FROM   T_ATTACHMENTS", "WHERE NR = @NR"}), "[" + Guid("NR", "") + "]", 0},
        {"address criteria links", Lines({"SELECT *", "FROM   T_ADR_ACS_LINK", "WHERE  STATUS <> 2", "AND    (   (    (@ACS_NR1 IS NOT NULL)", "            AND (ACS_NR = @ACS_NR2))", "        OR (    (@ADR_NR1 IS NOT NULL)", "            AND (ADR_NR = @ADR_NR2)))"}),
         "[" + Guid("ACS_NR1", "") + "," + Guid("ACS_NR2", "") + "," + Guid("ADR_NR1", adr) + "," + Guid("ADR_NR2", adr) + "]", 0},
        {"address criteria", Lines({"SELECT *", "FROM   T_ADDRESS_CRITERIAS", "ORDER BY DESIGNATION"}), "[]", 2},
        {"countries", Lines({"SELECT *", "FROM   T_COUNTRIES", "ORDER BY DESIGNATION"}), "[]", 3},
        {"address search", Lines({"SELECT ADR.NR, ADR.IDENT, ADR.NAME, ADR.CITY, ISNULL(ADR.PHONEPRO1, ADR.PHONE1) AS PHONE", "FROM   T_ADDRESSES AS ADR", "INNER JOIN V_ADR_NUMERIC_TELECOMS AS ADRN", "ON     ADR.NR = ADRN.NR", "WHERE ADR.NR = ADR.NR",
                                  "AND ADR.NAME LIKE '%a%'", "AND ADR.CITY LIKE '%y%'", "AND ADR.NP LIKE '%1%'", "AND ADR.COU_NR = '{8664A252-D642-5C4B-A5DC-732D3A174C83}'",
                                  "AND (ADRN.NUMERIC_PHONE1 LIKE '%555%'", "OR ADRN.NUMERIC_PHONE2 LIKE '%555%'", "OR ADRN.NUMERIC_PHONEPRO1 LIKE '%555%'", "OR ADRN.NUMERIC_PHONEPRO2 LIKE '%555%'",
                                  "OR ADRN.NUMERIC_TELEFAX LIKE '%555%'", "OR ADRN.NUMERIC_MOBILE LIKE '%555%'", "OR ADRN.NUMERIC_MOBILEPRO LIKE '%555%')", "AND ADR.STATUS = 1", "ORDER BY ADR.NAME"}), "[]", 1},
        {"address search by identifier", Lines({"SELECT ADR.NR, ADR.IDENT, ADR.NAME, ADR.CITY, ISNULL(ADR.PHONEPRO1, ADR.PHONE1) AS PHONE", "FROM   T_ADDRESSES AS ADR", "INNER JOIN V_ADR_NUMERIC_TELECOMS AS ADRN", "ON     ADR.NR = ADRN.NR", "WHERE ADR.NR = ADR.NR", "AND ADR.IDENT LIKE '%A-0000%'", "ORDER BY ADR.NAME"}), "[]", 3},
        {"mandate", Lines({"SELECT *", "FROM   T_MANDATES", "WHERE  NR = @NR"}), "[" + Guid("NR", mas) + "]", 1},
        {"mandate time prices", Lines({"SELECT *", "FROM   T_MAS_TIME_PRICES", "WHERE  MAS_NR = @MASNR", "ORDER BY VALUE_DATE DESC"}), "[" + Guid("MASNR", mas) + "]", 0},
        {"mandate work types", Lines({"SELECT *", "FROM   T_MAS_WORK_TYPES", "WHERE  MAS_NR = @MASNR"}), "[" + Guid("MASNR", mas) + "]", 0},
        {"mandate search", Lines({"SELECT MAS.NR, MAS.MANDATE_NUMBER, MAS.DESIGNATION, MAS.START_DATE, MAS.END_DATE, ADR.LOOKUPSTRING AS ADR_LOOKUPSTRING", "FROM V_EMS_MAS_VISIBLE AS MAS", "LEFT OUTER JOIN V_LOOKUP_ADDRESSES AS ADR", "ON ADR.NR = MAS.ADR_NR",
                                  (std::string("WHERE MAS.EMV_EMS_NR = '") + kJdupont + "'").c_str(), "AND MAS.DESIGNATION LIKE '%a%'", ("AND MAS.COS_NR = '" + cos + "'").c_str(),
                                  "AND MAS.START_DATE >= CONVERT(DATE,'20230101',101)", "AND MAS.START_DATE <= CONVERT(DATE,'20261231',101)", "AND MAS.STATUS = 1", "ORDER BY MAS.MANDATE_NUMBER"}), "[]", 2},
        {"mandate search by number", Lines({"SELECT MAS.NR, MAS.MANDATE_NUMBER, MAS.DESIGNATION, MAS.START_DATE, MAS.END_DATE, ADR.LOOKUPSTRING AS ADR_LOOKUPSTRING", "FROM V_EMS_MAS_VISIBLE AS MAS", "LEFT OUTER JOIN V_LOOKUP_ADDRESSES AS ADR", "ON ADR.NR = MAS.ADR_NR",
                                            (std::string("WHERE MAS.EMV_EMS_NR = '") + kJdupont + "'").c_str(), "AND MAS.MANDATE_NUMBER = 'M0002'", "ORDER BY MAS.MANDATE_NUMBER"}), "[]", 1},
        {"companies", Lines({"SELECT *", "FROM   T_COMPANIES"}), "[]", 1},
        {"employees", Lines({"SELECT *", "FROM   T_EMPLOYEES", "ORDER BY NAME, FIRST_NAME"}), "[]", 3},
        {"employee-company links", Lines({"SELECT *", "FROM   T_EMS_COS_LINK", "WHERE  (    (@EMS_NR1 IS NOT NULL)", "        AND EMS_NR = @EMS_NR2)", "OR     (    (@FUS_NR1 IS NOT NULL)", "        AND FUS_NR = @FUS_NR2)", "OR     (    (@COS_NR1 IS NOT NULL)", "        AND COS_NR = @COS_NR2)", "ORDER BY COS_NR,", "         FUS_NR,", "         EMS_NR"}),
         "[" + Guid("EMS_NR1", "") + "," + Guid("EMS_NR2", "") + "," + Guid("FUS_NR1", "") + "," + Guid("FUS_NR2", "") + "," + Guid("COS_NR1", cos) + "," + Guid("COS_NR2", cos) + "]", 2},
        {"timetables of an employee", Lines({"SELECT *", "FROM   T_EMS_TIMETABLES", "WHERE  EMS_NR = @EMS_NR", "ORDER BY VALUE_DATE DESC"}), "[" + Guid("EMS_NR", ems) + "]", 1},
        {"time prices of an employee", Lines({"SELECT *", "FROM   T_EMS_TIME_PRICES", "WHERE  EMS_NR = @EMS_NR", "ORDER BY VALUE_DATE DESC"}), "[" + Guid("EMS_NR", ems) + "]", 1},
        {"system parameter values", Lines({"SELECT SPV.*", "FROM   T_SYSTEM_PARAMETER_VALUES AS SPV", "INNER JOIN T_SYSTEM_PARAMETERS AS SPS", "ON      SPV.SPS_NR = SPS.NR", "WHERE  (SPV.COS_NR IS NULL OR SPV.COS_NR = @COS_NR)", "AND EXISTS (SELECT * FROM T_SYSTEM_PARAMETERS AS SPS WHERE SPS.NR = SPV.SPS_NR AND SPS.VISIBLE <> 0)", "ORDER BY SPS.DESIGNATION, SPV.COS_NR"}),
         "[" + Guid("COS_NR", cos) + "]", 6},
        {"time prices", Lines({"SELECT *", "FROM   T_TIME_PRICES", "WHERE  WOT_NR = @WOT_NR AND", "FUS_NR = @FUS_NR AND", "((@COS_NR1 IS NULL AND COS_NR IS NULL) OR (@COS_NR2 IS NOT NULL AND COS_NR = @COS_NR3))", "ORDER BY VALUE_DATE DESC"}),
         "[" + Guid("WOT_NR", wot) + "," + Guid("FUS_NR", fus) + "," + Guid("COS_NR1", "") + "," + Guid("COS_NR2", "") + "," + Guid("COS_NR3", "") + "]", 0},
        {"functions", Lines({"SELECT *", "FROM   T_FUNCTIONS", "ORDER BY DESIGNATION"}), "[]", 3},
        {"work types", Lines({"SELECT *", "FROM   T_WORK_TYPES", "ORDER BY DESIGNATION"}), "[]", 4},
        {"work type texts", Lines({"SELECT *", "FROM   T_WOT_STANDARD_TEXTES", "WHERE  WOT_NR = @WOT_NR", "ORDER BY TEXT"}), "[" + Guid("WOT_NR", wot) + "]", 1},
        {"charges category texts", Lines({"SELECT *", "FROM   T_CHC_STANDARD_TEXTES", "WHERE  CHC_NR = @CHC_NR", "ORDER BY TEXT"}), "[" + Guid("CHC_NR", chc) + "]", 1},
        {"default texts", Lines({"SELECT *", "FROM   T_DEFAULT_TEXTES", "ORDER  BY TEXT_TYPE,", "          DESIGNATION"}), "[]", 2},
        {"time price types", Lines({"SELECT *", "FROM   T_TIME_PRICES_TYPES", "ORDER BY DESIGNATION"}), "[]", 2},
        {"profiles", Lines({"SELECT *", "FROM   T_PROFILES", "ORDER BY DESIGNATION"}), "[]", 2},
        {"numbers generators", Lines({"SELECT *", "FROM   T_NUMBERS_GENERATOR", "ORDER BY DESIGNATION"}), "[]", 4},
    };
    // The login name as the user typed it: compared without regard to case, as SQL Server does.
    SqlCase typed = cases[0];
    // The copy keeps the first case's parameters and row bound, so the mixed-case login must still
    // find at least one row.
    typed.what = "sign-in with the login name in other letter case";
    // Nine characters is the length of the quoted login name, quotes included, so exactly that
    // literal is swapped for its mixed-case form.
    typed.sql.replace(typed.sql.find("'jdupont'"), 9, "'JDupont'");
    cases.push_back(typed);
    // The lookups: the full views, the filtered single ones and the employee-scoped ones.
    static const char* pairs[] = {"ABSENCE_TYPES", "ACCOUNTS", "ADDRESS_CRITERIAS", "ADDRESSES", "APPLICATION_ADDONS",
                                  "CHARGES_CATEGORIES", "COMPANIES", "CURRENCIES", "CUSTOM_REPORT_GROUPS", "DEFAULT_TEXTES",
                                  "EMPLOYEES", "FUNCTIONS", "MANDATES", "NUMBERS_GENERATOR", "PAGE_SETTINGS",
                                  "PAYMENT_TERMS", "PROFILES", "PUBLIC_HOLIDAYS", "TAX_CODES", "TIME_PRICES_TYPES",
                                  "WORK_TYPES", "BANKING_RELATIONSHIPS", "COUNTRIES", "SYSTEM_PARAMETERS"};
    static const char* singles[] = {"ADDRESS_CONTACTS", "ADDRESS_CONTACTS_DESIG", "ADDRESS_TITLES", "CHC_STANDARD_TEXTES",
                                    "COS_EMS_WORK_FOR", "PUBLIC_HOLIDAYS_DATES", "WOT_STANDARD_TEXTES"};
    static const std::pair<const char*, const char*> scoped[] = {
        {"EMS_ACS_VISIBLE", "EMV_EMS_NR"}, {"EMS_BRS_VISIBLE", "EMS_NR"}, {"EMS_COS_VISIBLE", "EMS_NR"},
        {"EMS_COS_WORK_FOR", "EMS_NR"},    {"EMS_EMS_VISIBLE", "EMS_NR"}, {"EMS_MAS_VISIBLE", "EMV_EMS_NR"},
        {"EMS_MAS_WORK_FOR", "EMW_EMS_NR"}};
    // Full lookups: the whole view ordered by ORDERFIELD, with no status filter, so cancelled rows
    // are included.
    for (const char* v : pairs)
        cases.push_back({v, std::string("SELECT *\r\nFROM   V_LOOKUP_") + v + "\r\nORDER BY ORDERFIELD", "[]", 1});
    // Single lookups add "STATUS <> 2", so at least one row that is not status 2 must exist in
    // each view.
    for (const char* v : singles)
        cases.push_back({v, std::string("SELECT *\r\nFROM   V_LOOKUP_") + v + "\r\nWHERE  STATUS <> 2\r\nORDER BY ORDERFIELD", "[]", 1});
    // Employee-scoped lookups filter on the key column named in the pair, which differs per view;
    // EMS_MAS_VISIBLE, for example, filters on EMV_EMS_NR, all bound to the demo employee.
    for (auto [v, key] : scoped)
        cases.push_back({v, std::string("SELECT *\r\nFROM   V_LOOKUP_") + v + "\r\nWHERE  " + key + " = @EMSNR\r\nAND    STATUS <> 2\r\nORDER BY ORDERFIELD",
                         "[" + Guid("EMSNR", ems) + "]", 1});

    for (const SqlCase& c : cases) {
        // Labels every failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        Reply r = svc.Post("/v1/sql/openquery", kvtest::OpenQueryBody(c.sql, c.params), token);
        // ASSERT ends the whole test at the first text that does not answer 200, printing that
        // text and the reply.
        ASSERT_EQ(r.status, 200) << c.sql << "\n" << r.body;
        // The bound is cast to unsigned to match the type the row array's Size returns.
        EXPECT_GE(r.json["rows"].Size(), static_cast<unsigned>(c.minRows)) << c.sql;
        // Collects column names so the lookup check below can look them up.
        std::set<std::string> names;
        for (const auto& col : r.json["cols"].GetArray()) {
            int type = col["type"].GetInt();
            EXPECT_TRUE(type >= 1 && type <= 26) << col["name"].GetString();
            names.insert(col["name"].GetString());
        }
        // Only texts that start with "SELECT *" and read a lookup view are checked. The mandate
        // search joins V_LOOKUP_ADDRESSES but selects named columns, so it is skipped.
        if (c.sql.find("V_LOOKUP_") != std::string::npos && c.sql.find("SELECT *") == 0) {
            for (const char* n : {"NR", "LOOKUPSTRING", "ORDERFIELD", "STATUS"})
                EXPECT_TRUE(names.count(n)) << n;
        }
    }
}

// Reads whole views and tables and checks the type code the service reports for the columns the
// program relies on.
TEST(ServiceProgramSql, LookupColumnsTheProgramReadsHaveTheirTypes)
{
    ServiceProcess svc;
    std::string token = svc.Login("jdupont", "Dupont-2024");
    // One column of one view, with the type code the reply must report for it.
    struct Case {
        const char* view;
        const char* column;
        int type;
    } cases[] = {
        {"V_LOOKUP_CURRENCIES", "ROUNDING", 13},         {"V_LOOKUP_CURRENCIES", "DEFAULT_CURRENCY", 8},
        {"V_LOOKUP_ADDRESSES", "IS_CUSTOMER", 8},        {"V_LOOKUP_PUBLIC_HOLIDAYS_DATES", "HOLIDAY_DATE", 21},
        {"V_LOOKUP_PUBLIC_HOLIDAYS_DATES", "PHS_NR", 25}, {"V_LOOKUP_PUBLIC_HOLIDAYS_DATES", "DESIGNATION", 2},
        {"V_LOOKUP_TAX_CODES", "DEFAULT_TAX_CODE", 8},   {"V_LOOKUP_SYSTEM_PARAMETERS", "TYPE", 10},
        {"V_LOOKUP_SYSTEM_PARAMETERS", "FOR_COMPANY", 8}, {"V_LOOKUP_SYSTEM_PARAMETERS", "REMARK", 2},
        {"V_LOOKUP_COS_EMS_WORK_FOR", "MANAGER_FUNCTIONS", 8}, {"V_LOOKUP_ADDRESS_TITLES", "NR", 25},
        {"V_LOOKUP_WORK_TYPES", "LOOKUPSTRING", 2},      {"V_LOOKUP_WORK_TYPES", "STATUS", 10},
        {"T_EMS_TIMETABLES", "VALUE_DATE", 21},          {"T_TAX_CODE_RATES", "TAC_NR", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + "." + c.column);
        Reply r = svc.Post("/v1/sql/openquery", kvtest::OpenQueryBody(std::string("SELECT * FROM ") + c.view), token);
        ASSERT_EQ(r.status, 200) << r.body;
        // Stays -1 when the column is missing, so the comparison fails and shows -1. If a name
        // appeared twice, the last one would win.
        int found = -1;
        for (const auto& col : r.json["cols"].GetArray())
            if (std::string(col["name"].GetString()) == c.column)
                found = col["type"].GetInt();
        EXPECT_EQ(found, c.type);
    }
    // A cancelled work type is in the full lookup, with its status.
    Reply wt = svc.Post("/v1/sql/openquery",
                        kvtest::OpenQueryBody("SELECT LOOKUPSTRING, STATUS FROM V_LOOKUP_WORK_TYPES ORDER BY ORDERFIELD"), token);
    ASSERT_EQ(wt.status, 200);
    // Exactly four work types, the cancelled one among them, since the full lookup applies no
    // status filter.
    ASSERT_EQ(wt.json["rows"].Size(), 4u);
    EXPECT_STREQ(wt.json["rows"][0][0].GetString(), "Ancienne activité"); // accents sort as their letter
    // Status 2 is the value the single and scoped lookup texts above exclude with "STATUS <> 2".
    EXPECT_EQ(wt.json["rows"][0][1].GetInt(), 2);
}
