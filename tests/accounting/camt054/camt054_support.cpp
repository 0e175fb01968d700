/*
 * Builds camt.054.001.04 XML text from nested pieces and writes it to disk for the tests. Tx and
 * TxWithRmtInf produce TxDtls elements, Entry wraps them in an Ntry, and Notification wraps
 * entries in an Ntfctn. Document adds the namespaced root and a fixed group header and encodes the
 * result as UTF-8, and WriteFile stores the bytes in a temporary directory for the loaders.
 */
#include "camt054_support.h"

#include <QFile>

namespace CamtFixture {

// Goes through TxWithRmtInf, whose output always says CRDT, then swaps that indicator for cdtDbt;
// the reference is typed SCOR.
QString Tx(const QString& ref, const QString& amt, const QString& cdtDbt)
{
    return TxWithRmtInf(QStringLiteral("<Strd><CdtrRefInf><Tp><CdOrPrtry><Cd>SCOR</Cd></CdOrPrtry></Tp>"
                                       "<Ref>%1</Ref></CdtrRefInf></Strd>").arg(ref),
                        amt)
        .replace(QStringLiteral("<CdtDbtInd>CRDT</CdtDbtInd>"), QStringLiteral("<CdtDbtInd>%1</CdtDbtInd>").arg(cdtDbt));
}

QString TxWithRmtInf(const QString& rmtInfContent, const QString& amt)
{
    // An empty amt omits Amt entirely. A null rmtInfContent omits RmtInf, while an empty but
    // non-null one gives an empty RmtInf element.
    const QString amount = amt.isEmpty() ? QString() : QStringLiteral("<Amt Ccy=\"CHF\">%1</Amt>").arg(amt);
    const QString rmtInf = rmtInfContent.isNull() ? QString() : QStringLiteral("<RmtInf>%1</RmtInf>").arg(rmtInfContent);
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside an amount or
    // remittance text is not substituted again.
    return QStringLiteral("<TxDtls><Refs><EndToEndId>NOTPROVIDED</EndToEndId></Refs>%1<CdtDbtInd>CRDT</CdtDbtInd>%2</TxDtls>")
        .arg(amount, rmtInf);
}

QString Entry(const QString& bookingDate, const QString& valueDate, const QStringList& txs)
{
    // Empty dates omit their elements, which lets tests build entries without a booking or value
    // date.
    const QString bookg = bookingDate.isEmpty() ? QString() : QStringLiteral("<BookgDt><Dt>%1</Dt></BookgDt>").arg(bookingDate);
    const QString val = valueDate.isEmpty() ? QString() : QStringLiteral("<ValDt><Dt>%1</Dt></ValDt>").arg(valueDate);
    return QStringLiteral("<Ntry><Amt Ccy=\"CHF\">999.99</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>%1%2"
                          "<BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RCDT</Cd><SubFmlyCd>VCOM</SubFmlyCd></Fmly></Domn></BkTxCd>"
                          "<NtryDtls>%3</NtryDtls></Ntry>")
        .arg(bookg, val, txs.join(QString()));
}

QString Notification(const QString& id, const QString& iban, const QStringList& entries)
{
    // A null iban gives an account identified only by Othr/Id, with no IBAN element; an empty
    // non-null one gives an empty IBAN.
    const QString acctId = iban.isNull() ? QStringLiteral("<Othr><Id>12345678</Id></Othr>")
                                         : QStringLiteral("<IBAN>%1</IBAN>").arg(iban);
    return QStringLiteral("<Ntfctn><Id>%1</Id><CreDtTm>2024-03-04T08:00:00</CreDtTm><Acct><Id>%2</Id></Acct>%3</Ntfctn>")
        .arg(id, acctId, entries.join(QString()));
}

QByteArray Document(const QStringList& notifications, const QString& ns)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"%1\">"
                          "<BkToCstmrDbtCdtNtfctn><GrpHdr><MsgId>MSG-1</MsgId><CreDtTm>2024-03-04T08:00:00</CreDtTm></GrpHdr>"
                          "%2</BkToCstmrDbtCdtNtfctn></Document>\n")
        .arg(ns, notifications.join(QString()))
        .toUtf8();
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // qFatal ends the test run at once when the file cannot be fully written, rather than letting
    // a later load fail for an unrelated reason.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

} // namespace CamtFixture
