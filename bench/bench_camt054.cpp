// camt.054 notification parsing against a raw pugixml load of the same file.
#include "accounting/camt054/UCamt054Parser.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

namespace {

const QString Iban = QStringLiteral("CH5604835012345678009");

// A notification file with `entries` entries, one transaction each, half of them with a QR
// reference, half with a KVR creditor reference.
QString MakeFile(const QTemporaryDir& dir, int entries)
{
    // Reserved at about 900 bytes per entry so that appending rarely reallocates; for 10,000
    // entries that is 9,000,000 bytes.
    QByteArray x;
    x.reserve(entries * 900);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\">\n<BkToCstmrDbtCdtNtfctn>\n"
         "<GrpHdr><MsgId>BENCH</MsgId><CreDtTm>2024-03-04T08:00:00</CreDtTm></GrpHdr>\n"
         "<Ntfctn><Id>N1</Id><CreDtTm>2024-03-04T08:00:00</CreDtTm>"
         "<Acct><Id><IBAN>CH5604835012345678009</IBAN></Id></Acct>\n";
    for (int i = 0; i < entries; ++i) {
        // Entry i gets an integer part of 100 + i % 900 and two decimals of 10 + i % 90. For
        // example, i = 905 gives "105.15". No amount is zero, which the parse benchmark relies on
        // when it counts reports.
        const QByteArray amount = QByteArray::number(100 + i % 900) + "." + QByteArray::number(10 + i % 90);
        // Odd entries get "RF18KVR" followed by 100000 + i, so i = 1 gives "RF18KVR100001". Even
        // entries get a fixed digit prefix followed by 430000000 + i. Both kinds go into the same
        // Ref element.
        const QByteArray ref = (i % 2) ? "RF18KVR" + QByteArray::number(100000 + i)
                                       : QByteArray::number(210000000003139471LL).append(QByteArray::number(430000000 + i));
        x += "<Ntry><Amt Ccy=\"CHF\">" + amount + "</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
             "<BookgDt><Dt>2024-03-01</Dt></BookgDt><ValDt><Dt>2024-03-02</Dt></ValDt>"
             "<BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RCDT</Cd><SubFmlyCd>VCOM</SubFmlyCd></Fmly></Domn></BkTxCd>"
             "<NtryDtls><TxDtls><Refs><AcctSvcrRef>" + QByteArray::number(i) + "</AcctSvcrRef></Refs>"
             "<Amt Ccy=\"CHF\">" + amount + "</Amt><CdtDbtInd>CRDT</CdtDbtInd>"
             "<RltdPties><Dbtr><Nm>Client " + QByteArray::number(i) + "</Nm></Dbtr></RltdPties>"
             "<RmtInf><Strd><CdtrRefInf><Tp><CdOrPrtry><Prtry>QRR</Prtry></CdOrPrtry></Tp><Ref>" + ref +
             "</Ref></CdtrRefInf></Strd></RmtInf></TxDtls></NtryDtls></Ntry>\n";
    }
    // Closes the notification, statement and document elements opened before the loop, so the file
    // stays well-formed.
    x += "</Ntfctn>\n</BkToCstmrDbtCdtNtfctn>\n</Document>\n";
    const QString path = dir.filePath(QStringLiteral("camt054.xml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(x);
    return path;
}

// Dir is declared before Path, so it is constructed first and MakeFile can write into it. The file
// goes when Dir is destroyed.
struct TFixture {
    QTemporaryDir Dir;
    QString Path;
    TFixture() : Path(MakeFile(Dir, 10000)) {}
};

// The static is built on first use, so the 10,000-entry file is written once and both benchmarks
// read the same file.
TFixture& Fixture()
{
    static TFixture f;
    return f;
}

void BM_RawPugixmlLoad(benchmark::State& state)
{
    // load_file takes a narrow path, so the QString is converted to local 8-bit encoding once,
    // outside the timed loop.
    const QByteArray path = Fixture().Path.toLocal8Bit();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.constData()));
    }
    // Items are the 10,000 entries per file, so the result reads as entries per second, like the
    // parse benchmark.
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_Camt054Parse(benchmark::State& state)
{
    // Counts callbacks with a non-zero amount over all iterations. Every generated amount is at
    // least 100.10, so each entry should add one.
    int64_t reported = 0;
    for (auto _ : state) {
        TCamt054Parser parser(Fixture().Path);
        // Only the amount is read. The other callback arguments are ignored.
        parser.Parse(Iban, QString(), [&](TDateTime&, TDateTime&, Currency& amount, QString&, QString&, int32_t&, int32_t&) {
            reported += amount.Raw() != 0;
        });
    }
    // The expected total is 10,000 per iteration. Any entry that is skipped, or reported with a
    // zero amount, marks the run as failed.
    if (reported != state.iterations() * 10000)
        state.SkipWithError("not every entry was reported");
    state.SetItemsProcessed(state.iterations() * 10000);
}

} // namespace

BENCHMARK(BM_RawPugixmlLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camt054Parse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
