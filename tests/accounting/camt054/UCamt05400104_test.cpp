/*
 * Checks the typed binding over a camt.054.001.04 file. LoadCamt054Document reads a file into a
 * document whose accessors walk notifications, entries, entry details and transactions by element
 * name, and whose lists support indexed reads and edits. Each test builds its XML with the
 * CamtFixture helpers, writes it into a per-test temporary directory and loads it. The cases pin
 * down several rules: which roots and namespaces are accepted, that malformed input and DTDs fail
 * with EDOMParseError, that reads of absent elements create them only in memory, that text comes
 * back untrimmed, and how writes, list order and booleans behave.
 */
#include "accounting/camt054/UCamt05400104.h"
#include "camt054_support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace CamtFixture;

namespace {

// Each test gets a fresh fixture, so the temporary directory and every file written into it are
// removed when the test ends.
class Camt054Binding : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Writes content under name and loads it; the default name n.xml is what the parse-error test
    // expects to find in error messages.
    IXMLCamt054Document Load(const QByteArray& content, const QString& name = QStringLiteral("n.xml"))
    {
        return LoadCamt054Document(WriteFile(dir, name, content));
    }
    QString Path(const QString& name, const QByteArray& content) { return WriteFile(dir, name, content); }
};

const QString Iban = QStringLiteral("CH5604835012345678009");

} // namespace

TEST_F(Camt054Binding, NotificationsInDocumentOrder)
{
    // Both notifications name the same account, so only their position in the document tells them
    // apart.
    const auto doc = Load(Document({Notification("first", Iban, {}), Notification("second", Iban, {})}));
    const auto list = doc->BkToCstmrDbtCdtNtfctn()->Ntfctn();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Items(0)->Id(), QStringLiteral("first"));
    EXPECT_EQ(list->Items(1)->Id(), QStringLiteral("second"));
    EXPECT_EQ(list->Items(1)->Acct()->Id()->IBAN(), Iban);
    // MSG-1 is the fixed group header message id that Document writes into every file.
    EXPECT_EQ(doc->BkToCstmrDbtCdtNtfctn()->GrpHdr()->MsgId(), QStringLiteral("MSG-1"));
    // Indexes outside 0..Count()-1 throw EListError at both ends rather than wrapping or clamping.
    EXPECT_THROW(list->Items(2), EListError);
    EXPECT_THROW(list->Items(-1), EListError);
}

TEST_F(Camt054Binding, RootMustBeTheCamt05400104Document)
{
    // The namespace is matched regardless of letter case and of the prefix the root uses, but the
    // version must be exactly 001.04 and the root element must be Document.
    struct Case {
        const char* name;
        QByteArray content;
        bool accepted;
    } cases[] = {
        {"plain", Document({}), true},
        {"namespace in other letter case", Document({}, QStringLiteral("URN:ISO:STD:ISO:20022:TECH:XSD:CAMT.054.001.04")), true},
        {"prefixed root",
         "<c:Document xmlns:c=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\"><c:BkToCstmrDbtCdtNtfctn/></c:Document>", true},
        {"later version", Document({}, QStringLiteral("urn:iso:std:iso:20022:tech:xsd:camt.054.001.08")), false},
        {"camt.053", Document({}, QStringLiteral("urn:iso:std:iso:20022:tech:xsd:camt.053.001.04")), false},
        {"no namespace", "<Document><BkToCstmrDbtCdtNtfctn/></Document>", false},
        {"other root", "<Invoice xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\"/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(Load(c.content));
        } else {
            try {
                Load(c.content);
                // Reached only if Load returned; an exception of another type escapes the try and
                // fails the test as well.
                ADD_FAILURE() << "accepted";
            } catch (const EIntfCastError& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("camt.054.001.04"))) << e.what();
            }
        }
    }
}

TEST_F(Camt054Binding, UnreadableFilesAreParseErrors)
{
    // A complete one-transaction file; cutting it at half its byte size gives a document that
    // starts well and ends mid-element.
    const QByteArray full = Document({Notification("n", Iban, {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR4711", "1")})})});
    struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"truncated", full.left(full.size() / 2)},
        {"not XML", "Date;Montant;Référence\n2024-03-01;100.00;RF18KVR4711\n"},
        {"empty", ""},
        {"mismatched tags", "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\"><A></B></Document>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Load(c.content);
            ADD_FAILURE() << "loaded";
        } catch (const EDOMParseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("n.xml"))) << e.what();
        }
    }
    // A file that does not exist is reported as the same parse error, not as a separate I/O
    // exception.
    EXPECT_THROW(LoadCamt054Document(dir.filePath(QStringLiteral("missing.xml"))), EDOMParseError);
}

// No DTD is read: an entity-expansion bomb and an external entity are refused before any
// expansion could happen.
TEST_F(Camt054Binding, DocumentTypeDeclarationsAreRefused)
{
    // a0 holds 30 characters and each of a1..a9 holds ten references to the level below, so &a9;
    // would expand to 30 × 10^9 characters; the loader must refuse it from the DOCTYPE alone.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [\n <!ENTITY a0 \"lollollollollollollollollollol\">\n";
    for (int i = 1; i <= 9; ++i) {
        bomb += QStringLiteral(" <!ENTITY a%1 \"").arg(i).toUtf8();
        for (int k = 0; k < 10; ++k)
            bomb += QStringLiteral("&a%1;").arg(i - 1).toUtf8();
        bomb += "\">\n";
    }
    bomb += "]>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\"><BkToCstmrDbtCdtNtfctn>"
            "<GrpHdr><MsgId>&a9;</MsgId></GrpHdr></BkToCstmrDbtCdtNtfctn></Document>\n";
    // The entity points at a local system file; if it were resolved, that file's content would end
    // up in MsgId.
    const QByteArray external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
        "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\"><BkToCstmrDbtCdtNtfctn>"
        "<GrpHdr><MsgId>&x;</MsgId></GrpHdr></BkToCstmrDbtCdtNtfctn></Document>\n";
    for (const QByteArray& content : {bomb, external}) {
        try {
            Load(content);
            ADD_FAILURE() << "loaded";
        } catch (const EDOMParseError& e) {
            // Both refusals must mention DTD, which separates them from ordinary syntax errors.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("DTD"))) << e.what();
        }
    }
}

TEST_F(Camt054Binding, AbsentElementsAreCreatedInMemoryOnly)
{
    // The entry gives its booking date only as DtTm, and its transaction has no RmtInf.
    const QByteArray content = Document({Notification(
        "n", Iban, {QStringLiteral("<Ntry><Amt Ccy=\"CHF\">1</Amt><BookgDt><DtTm>2024-03-01T10:00:00</DtTm></BookgDt>"
                                   "<NtryDtls><TxDtls><Amt Ccy=\"CHF\">1</Amt></TxDtls></NtryDtls></Ntry>")})});
    const QString path = Path(QStringLiteral("dttm.xml"), content);
    const auto doc = LoadCamt054Document(path);
    const auto entry = doc->BkToCstmrDbtCdtNtfctn()->Ntfctn()->Items(0)->Ntry()->Items(0);
    const auto bookg = entry->BookgDt();
    EXPECT_EQ(bookg->DtTm(), QStringLiteral("2024-03-01T10:00:00"));
    // Reading the absent Dt yields an empty string rather than throwing.
    EXPECT_EQ(bookg->Dt(), QString());
    // The read left an empty Dt element behind, in the booking date's namespace.
    const pugi::xml_node dt = bookg->DOMNode().child("Dt");
    ASSERT_TRUE(dt);
    // The created child must carry the camt.054.001.04 namespace; a child in no namespace would
    // not count as a child under the rule checked in ElementsOfAnotherNamespaceAreNotChildren.
    EXPECT_EQ(ResolveNamespaceURI(dt), std::string(Ns04));
    // A transaction without RmtInf has no structured block.
    const auto tx = entry->NtryDtls()->Items(0)->TxDtls()->Items(0);
    EXPECT_EQ(tx->RmtInf()->Strd()->Count(), 0);
    EXPECT_EQ(tx->RmtInf()->Ustrd()->Count(), 0);
    // The file is never written.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing bytes shows that the elements created by the reads above exist only in the
    // in-memory DOM.
    EXPECT_EQ(f.readAll(), content);
}

TEST_F(Camt054Binding, TextValuesAreReadUnchanged)
{
    // The first reference has surrounding spaces; the second transaction has a blank reference
    // and, because its amount is empty, no Amt element at all.
    const auto doc = Load(Document({Notification(
        "n", Iban, {Entry("2024-03-01", "2024-03-02", {Tx("  RF18KVR4711 ", "100.50"), Tx(" ", "")})})}));
    const auto txs = doc->BkToCstmrDbtCdtNtfctn()->Ntfctn()->Items(0)->Ntry()->Items(0)->NtryDtls()->Items(0)->TxDtls();
    const auto first = txs->Items(0);
    // Whitespace is kept as written; the reference recogniser, which rejects a leading space, sees
    // the raw value.
    EXPECT_EQ(first->RmtInf()->Strd()->Items(0)->CdtrRefInf()->Ref(), QStringLiteral("  RF18KVR4711 "));
    EXPECT_EQ(first->RmtInf()->Strd()->Items(0)->CdtrRefInf()->Tp()->CdOrPrtry()->Cd(), QStringLiteral("SCOR"));
    EXPECT_EQ(first->Amt()->Text(), QStringLiteral("100.50"));
    EXPECT_EQ(first->Amt()->Ccy(), QStringLiteral("CHF"));
    EXPECT_EQ(txs->Items(1)->RmtInf()->Strd()->Items(0)->CdtrRefInf()->Ref(), QStringLiteral(" "));
    // The missing Amt reads as an empty string, not as zero.
    EXPECT_EQ(txs->Items(1)->Amt()->Text(), QString());
}

// Acct/Id contains an IBAN child element, so asking for its text throws EXMLDocError naming Id,
// while the leaf Ntfctn/Id reads normally.
TEST_F(Camt054Binding, ElementWithChildrenIsNoText)
{
    const auto doc = Load(Document({Notification("n", Iban, {})}));
    const auto acct = doc->BkToCstmrDbtCdtNtfctn()->Ntfctn()->Items(0)->Acct();
    try {
        acct->Id()->Text();
        ADD_FAILURE() << "read";
    } catch (const EXMLDocError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Id"))) << e.what();
    }
    EXPECT_EQ(doc->BkToCstmrDbtCdtNtfctn()->Ntfctn()->Items(0)->Id(), QStringLiteral("n"));
}

TEST_F(Camt054Binding, ElementsOfAnotherNamespaceAreNotChildren)
{
    // Three Ntfctn elements appear: one with a prefix bound to urn:other, one that rebinds the
    // default namespace to urn:other, and one in the camt namespace. Only the last counts.
    const QByteArray content =
        "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\" xmlns:x=\"urn:other\"><BkToCstmrDbtCdtNtfctn>"
        "<x:Ntfctn><Id>foreign</Id></x:Ntfctn><Ntfctn xmlns=\"urn:other\"><Id>foreign too</Id></Ntfctn>"
        "<Ntfctn><Id>ours</Id></Ntfctn></BkToCstmrDbtCdtNtfctn></Document>";
    const auto list = Load(content)->BkToCstmrDbtCdtNtfctn()->Ntfctn();
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0)->Id(), QStringLiteral("ours"));
}

TEST_F(Camt054Binding, WritesAndListOperations)
{
    // One entry with booking and value date both 2024-03-01 and no transactions.
    const auto doc = Load(Document({Notification("n", Iban, {Entry("2024-03-01", "2024-03-01", {})})}));
    const auto entries = doc->BkToCstmrDbtCdtNtfctn()->Ntfctn()->Items(0)->Ntry();
    const auto entry = entries->Items(0);
    entry->SetRvslInd(true);
    EXPECT_TRUE(entry->RvslInd());
    // Setting false after true checks that the setter overwrites the stored value.
    entry->SetRvslInd(false);
    EXPECT_FALSE(entry->RvslInd());
    // A non-ASCII value must round-trip unchanged.
    entry->SetAcctSvcrRef(QStringLiteral("Crème"));
    EXPECT_EQ(entry->AcctSvcrRef(), QStringLiteral("Crème"));
    entry->Amt()->SetCcy(QStringLiteral("EUR"));
    EXPECT_EQ(entry->Amt()->Ccy(), QStringLiteral("EUR"));
    // Sts is stored as free text; the setter does not check it against a code list.
    entry->SetSts(QStringLiteral("maybe"));
    EXPECT_EQ(entry->Sts(), QStringLiteral("maybe"));
    EXPECT_EQ(entry->BookgDt()->Dt(), QStringLiteral("2024-03-01"));

    // Items are kept in document order through appends and inserts.
    entries->Add()->SetNtryRef(QStringLiteral("last"));
    // Insert(0) places the new item before the existing entry, so the list reads first, original,
    // last.
    entries->Insert(0)->SetNtryRef(QStringLiteral("first"));
    ASSERT_EQ(entries->Count(), 3);
    EXPECT_EQ(entries->Items(0)->NtryRef(), QStringLiteral("first"));
    EXPECT_EQ(entries->Items(1)->BookgDt()->Dt(), QStringLiteral("2024-03-01"));
    EXPECT_EQ(entries->Items(2)->NtryRef(), QStringLiteral("last"));
    // Remove returns the index the item had, here 1.
    EXPECT_EQ(entries->Remove(entries->Items(1)), 1);
    EXPECT_EQ(entries->Count(), 2);
    entries->Delete(0);
    EXPECT_EQ(entries->Items(0)->NtryRef(), QStringLiteral("last"));
    // With one item left, index 5 lies beyond the list and throws EListError.
    EXPECT_THROW(entries->Insert(5), EListError);
    entries->Clear();
    EXPECT_EQ(entries->Count(), 0);

    // Text lists.
    const auto ustrd = entry->NtryDtls()->Add()->TxDtls()->Add()->RmtInf()->Ustrd();
    // Text lists hold strings directly: Add appends and Insert(0) prepends.
    ustrd->Add(QStringLiteral("two"));
    ustrd->Insert(0, QStringLiteral("one"));
    ASSERT_EQ(ustrd->Count(), 2);
    EXPECT_EQ(ustrd->Items(0), QStringLiteral("one"));
    EXPECT_EQ(ustrd->Items(1), QStringLiteral("two"));
}

TEST_F(Camt054Binding, BooleansAreXmlBooleans)
{
    // The value 1 is a valid XML Schema boolean and reads as true; yes is none of true, false, 1
    // or 0, so ComssnWvrInd throws EConvertError.
    const auto doc = Load(Document({Notification(
        "n", Iban, {QStringLiteral("<Ntry><RvslInd>1</RvslInd><ComssnWvrInd>yes</ComssnWvrInd></Ntry>")})}));
    const auto entry = doc->BkToCstmrDbtCdtNtfctn()->Ntfctn()->Items(0)->Ntry()->Items(0);
    EXPECT_TRUE(entry->RvslInd());
    EXPECT_THROW(entry->ComssnWvrInd(), EConvertError);
}
