/*
 * Checks that GetErrorMessage turns application and SQL service exceptions into French user texts
 * while the application table is installed. Codes with arguments have those arguments put into
 * their text, and unknown codes yield an empty string, so callers fall back to the exception's own
 * message. Built-in codes still resolve. Each test installs the table in SetUp and removes it in
 * TearDown, so the table's global state never carries over between tests.
 */
#include "app/ZMPErrorMessages.h"
#include "platform/core/ZMPExceptions.h"
#include <gtest/gtest.h>

class ErrorTable : public ::testing::Test {
protected:
    void SetUp() override { InstallApplicationErrorMessages(); }
    void TearDown() override { RemoveApplicationErrorMessages(); }
};

TEST_F(ErrorTable, ApplicationCodesWithTheirArguments)
{
    // The fourth argument fills the quoted place in the text of code 500004.
    EZMPApplicationError user(QStringLiteral("TUser"), QStringLiteral("Connect"), 500004, QStringLiteral("jdupont"));
    EXPECT_EQ(GetErrorMessage(user),
              QString::fromUtf8("Utilisateur 'jdupont' non défini, annulé ou ne disposant pas d'un accès à cette application."));
    // Two arguments fill two places in order: the program version first, then the database
    // version.
    EZMPApplicationError version(QStringLiteral("TUser"), QStringLiteral("Connect"), 500003, QStringLiteral("1.0"),
                                 QStringLiteral("26"));
    // Line breaks in these texts are bare carriage returns, not CRLF, and the expected string must
    // match them exactly.
    EXPECT_EQ(GetErrorMessage(version),
              QString::fromUtf8("Version du programme incompatible avec votre base de données.\rVous devez mettre à jour "
                                "votre logiciel Kavoro.\r\rVersion du programme : 1.0\rVersion de la base de données : 26"));
    EZMPApplicationError login(QStringLiteral("TConnectionManager"), QStringLiteral("Login"), 501002);
    // For 501002 only the count of carriage returns is checked, so the wording may change but the
    // text must stay on two lines.
    EXPECT_EQ(GetErrorMessage(login).count(QChar('\r')), 1);
}

TEST_F(ErrorTable, UnknownCodesFallBackToTheExceptionsOwnMessage)
{
    EZMPApplicationError unknown(QStringLiteral("TX"), QStringLiteral("DoIt"), 123);
    // An empty QString, not a generic text, tells the caller that the table has no entry.
    EXPECT_EQ(GetErrorMessage(unknown), QString());
    // The exception's own message ends with the numeric code, so the user still sees which error
    // it was.
    EXPECT_TRUE(unknown.Message().endsWith(QStringLiteral("Error : 123")));
    // the built-ins still answer when the table has no entry
    EZMPApplicationError required(QStringLiteral("T"), QStringLiteral("DoValidateData"), 100001, QStringLiteral("Nom"));
    // Code 100001 is not in the application table but still resolves, with its argument as the
    // field name.
    EXPECT_EQ(GetErrorMessage(required), QString::fromUtf8("Une valeur pour le champ 'Nom' est obligatoire."));
}

TEST_F(ErrorTable, ServiceNumbers)
{
    struct Case { int number; const char* text; };
    const Case cases[] = {
        {2601, "Une donnée que vous essayez d'ajouter existe déjà."},
        {547, "Cette donnée ne peut pas être supprimée parce qu'elle est déjà utilisée"},
        {15151, "Ancien mot de passe invalide."},
        {50109, "Aucune facture trouvée pour ce paiement"},
        {8152, ""},
    };
    // The service's own text is passed in but never appears in the result; an empty expected text,
    // as for 8152, means no translation, and the streamed number names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(GetErrorMessage(EZMPSqlError(c.number, QStringLiteral("service text %s"))), QString::fromUtf8(c.text)) << c.number;
    // shared texts
    EXPECT_EQ(GetErrorMessage(EZMPSqlError(50101, {})),
              GetErrorMessage(EZMPApplicationError(QString(), QString(), 500009)));
}
