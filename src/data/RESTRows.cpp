/*
 * Packs each row's values into one malloc'd buffer and decodes them into Variants only when read.
 * TRowBuilder collects cells in column order into a byte vector, with a parallel list of where
 * each cell starts. Finish lays out the header, the offset table and the cells in one allocation
 * and hands it to a TRowData, which owns it and frees it in its destructor. Reading finds a cell
 * through the offset table and decodes it by its tag byte. SetValue rebuilds the whole row,
 * copying untouched cells byte for byte, and TRows moves deleted rows aside with their state set
 * to rsDeleted.
 */
#include "data/RESTRows.h"

#include "platform/core/Exception.h"
#include <cstdlib>
#include <cstring>
#include <new>

// Packed row: [uint32 total size][uint8 wide offsets][offset per cell: uint16, or uint32 when
// wide][cells]. A cell is a tag byte and its payload.
namespace {

// These values are the tag bytes stored in every packed cell. cEmpty marks a cell never assigned,
// which is distinct from a stored cNull.
enum TCellTag : uint8_t {
    cEmpty, cNull, cFalse, cTrue, cInt32, cInt64, cDouble, cCurrency, cDate, cUtf8, cUtf16, cBytes, cGuid
};

// Four bytes of total size plus the one-byte wide flag; the offset table starts right after them.
constexpr size_t HeaderFixed = 5;

// memcpy reads avoid unaligned access, since fields inside the buffer have no alignment. Values
// are in host byte order, as the builder writes them.
inline uint32_t ReadU32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint16_t ReadU16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }

// Returns the offset of cell i from the start of the row, header included. The offset is read from
// the 2- or 4-byte table chosen by the wide flag at byte 4.
inline uint32_t CellOffset(const uint8_t* data, uint32_t i)
{
    return data[4] ? ReadU32(data + HeaderFixed + 4 * size_t(i)) : ReadU16(data + HeaderFixed + 2 * size_t(i));
}

// Reads a little-endian base-128 length and advances p past it. Each byte holds seven bits, and
// the high bit is set on every byte but the last. For example, bytes 0xAC 0x02 give 0x2C | 2<<7 =
// 300.
inline size_t ReadLength(const uint8_t*& p)
{
    size_t v = 0;
    int shift = 0;
    uint8_t b;
    do {
        b = *p++;
        v |= size_t(b & 0x7f) << shift;
        shift += 7;
    } while (b & 0x80);
    return v;
}

// Writes the form that ReadLength reads: 300 becomes 0xAC then 0x02, and any value below 128 takes
// one byte.
inline void WriteLength(std::vector<uint8_t>& buf, size_t v)
{
    while (v >= 0x80) {
        buf.push_back(uint8_t(v) | 0x80);
        v >>= 7;
    }
    buf.push_back(uint8_t(v));
}

// Only upper-case hex digits count, so a GUID text with lower-case letters fails the parse and is
// kept as ordinary text.
inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char HexDigits[] = "0123456789ABCDEF";

// Positions of the dashes in the braced text.
inline bool IsDashPos(size_t i) { return i == 9 || i == 14 || i == 19 || i == 24; }

// Formats 16 bytes, in stored order, as braced upper-case text. A dash is inserted whenever the
// write position reaches 9, 14, 19 or 24, so 32 digits, four dashes and two braces fill exactly 38
// characters. The bytes are in the order ParseCanonicalGuid wrote them, so parsing then formatting
// gives back the same text.
QString GuidText(const uint8_t* g)
{
    char buf[38];
    buf[0] = '{';
    buf[37] = '}';
    size_t pos = 1;
    for (int b = 0; b < 16; ++b) {
        if (IsDashPos(pos))
            buf[pos++] = '-';
        buf[pos++] = HexDigits[g[b] >> 4];
        buf[pos++] = HexDigits[g[b] & 15];
    }
    return QString::fromLatin1(buf, 38);
}

// count is unsigned, so the negative test must come before the cast. For an empty row the message
// reports the range as 0..-1.
void CheckIndex(int index, uint32_t count)
{
    if (index < 0 || uint32_t(index) >= count)
        throw EArgumentError(QStringLiteral("Column index %1 out of range (0..%2)").arg(index).arg(int(count) - 1));
}

// Size in bytes of the cell starting at p.
size_t CellSize(const uint8_t* p)
{
    // Fixed cells are the tag plus their payload: 5 bytes for int32, 9 for the 8-byte values and
    // 17 for a GUID. For texts and bytes, the tag and length prefix (q - p) are added to the
    // payload, and UTF-16 lengths count 2-byte units. A 3-byte UTF-8 text therefore takes 1 + 1 +
    // 3 = 5 bytes. Tags with no payload (empty, null, false, true) take 1 byte.
    const uint8_t* q = p + 1;
    switch (TCellTag(*p)) {
    case cInt32: return 5;
    case cInt64: case cDouble: case cCurrency: case cDate: return 9;
    case cGuid: return 17;
    case cUtf8: case cBytes: { size_t n = ReadLength(q); return size_t(q - p) + n; }
    case cUtf16: { size_t n = ReadLength(q); return size_t(q - p) + 2 * n; }
    default: return 1;
    }
}

} // namespace

// Checks the length and braces first, so the loop can index up to s[37] without reading past the
// text. Each digit pair fills one byte, high nibble first, and a dash is demanded at each dash
// position. On false, out may already hold some bytes.
bool ParseCanonicalGuid(const char* s, size_t len, uint8_t out[16])
{
    if (len != 38 || s[0] != '{' || s[37] != '}')
        return false;
    size_t pos = 1;
    for (int b = 0; b < 16; ++b) {
        if (IsDashPos(pos)) {
            if (s[pos] != '-')
                return false;
            ++pos;
        }
        const int hi = HexValue(s[pos]);
        const int lo = HexValue(s[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[b] = uint8_t(hi << 4 | lo);
        pos += 2;
    }
    return true;
}

// Linear search; when two columns share a name, the first one is returned.
int TRemoteFields::FieldIndex(const QString& fieldName) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// --- TRowBuilder ---

void TRowBuilder::Begin(int count)
{
    // Begin drops any previous cells, so one builder can be reused row after row, as the answer
    // reader does.
    FCount = count;
    FPos = 0;
    FBuf.clear();
    FOffsets.clear();
}

// Every Add method calls this first. It records where the cell will start in FBuf (relative to the
// cell area, since the header size is not yet known) and rejects a cell beyond the column count.
void TRowBuilder::StartCell()
{
    if (FPos >= FCount)
        throw EArgumentError(QStringLiteral("Row has more values than its %1 columns").arg(FCount));
    FOffsets.push_back(uint32_t(FBuf.size()));
    ++FPos;
}

void TRowBuilder::AddNull() { StartCell(); FBuf.push_back(cNull); }
void TRowBuilder::AddBoolean(bool v) { StartCell(); FBuf.push_back(v ? cTrue : cFalse); }

void TRowBuilder::AddInteger(int32_t v)
{
    StartCell();
    // The tag is followed by the four bytes of v in host order; the initializer zero-fills the
    // array before memcpy.
    uint8_t b[5] = {cInt32};
    std::memcpy(b + 1, &v, 4);
    FBuf.insert(FBuf.end(), b, b + 5);
}

static void AddEight(std::vector<uint8_t>& buf, uint8_t tag, const void* v)
{
    uint8_t b[9] = {tag};
    std::memcpy(b + 1, v, 8);
    buf.insert(buf.end(), b, b + 9);
}

void TRowBuilder::AddInt64(int64_t v) { StartCell(); AddEight(FBuf, cInt64, &v); }
void TRowBuilder::AddDouble(double v) { StartCell(); AddEight(FBuf, cDouble, &v); }
// Currency is stored by its raw 64-bit value and rebuilt with FromRaw when read, so no rounding
// takes place.
void TRowBuilder::AddCurrency(Currency v) { StartCell(); const int64_t r = v.Raw(); AddEight(FBuf, cCurrency, &r); }
void TRowBuilder::AddDateTime(TDateTime v) { StartCell(); const double d = v.Value(); AddEight(FBuf, cDate, &d); }

void TRowBuilder::AddUtf8(const char* s, size_t len, bool maybeGuid)
{
    StartCell();
    uint8_t g[16];
    // With maybeGuid set, a canonical GUID is stored as 17 bytes instead of 40. It reads back as
    // the same upper-case text through GuidText.
    if (maybeGuid && ParseCanonicalGuid(s, len, g)) {
        FBuf.push_back(cGuid);
        FBuf.insert(FBuf.end(), g, g + 16);
        return;
    }
    FBuf.push_back(cUtf8);
    WriteLength(FBuf, len);
    FBuf.insert(FBuf.end(), reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + len);
}

void TRowBuilder::AddBytes(const char* s, size_t len)
{
    StartCell();
    FBuf.push_back(cBytes);
    WriteLength(FBuf, len);
    FBuf.insert(FBuf.end(), reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + len);
}

void TRowBuilder::AddVariant(const Variant& v)
{
    switch (v.VarType()) {
    case TVarType::varEmpty: StartCell(); FBuf.push_back(cEmpty); break;
    case TVarType::varNull: AddNull(); break;
    case TVarType::varBoolean: AddBoolean(*v.Get<bool>()); break;
    case TVarType::varInteger: AddInteger(*v.Get<int32_t>()); break;
    case TVarType::varInt64: AddInt64(*v.Get<int64_t>()); break;
    case TVarType::varDouble: AddDouble(*v.Get<double>()); break;
    case TVarType::varCurrency: AddCurrency(*v.Get<Currency>()); break;
    case TVarType::varDate: AddDateTime(*v.Get<TDateTime>()); break;
    case TVarType::varString: {
        const QString& s = *v.Get<QString>();
        uint8_t g[16];
        // The size check spares the Latin-1 conversion for most texts. Characters outside Latin-1
        // cannot match, because the parser accepts only hex digits, dashes and braces. Any other
        // text is stored as UTF-16 units without conversion.
        if (s.size() == 38) {
            const QByteArray l = s.toLatin1();
            if (ParseCanonicalGuid(l.constData(), 38, g)) {
                StartCell();
                FBuf.push_back(cGuid);
                FBuf.insert(FBuf.end(), g, g + 16);
                break;
            }
        }
        StartCell();
        FBuf.push_back(cUtf16);
        WriteLength(FBuf, size_t(s.size()));
        const auto* p = reinterpret_cast<const uint8_t*>(s.utf16());
        FBuf.insert(FBuf.end(), p, p + 2 * size_t(s.size()));
        break;
    }
    case TVarType::varBytes: {
        const QByteArray& b = *v.Get<QByteArray>();
        AddBytes(b.constData(), size_t(b.size()));
        break;
    }
    }
}

// Copies a cell that is already in packed form, tag included. SetValue uses this to carry cells
// over without decoding them.
void TRowBuilder::AddRawCell(const uint8_t* p, size_t len)
{
    StartCell();
    FBuf.insert(FBuf.end(), p, p + len);
}

// Pads missing cells with cEmpty, then picks the offset width. Offsets are 2 bytes while the whole
// row, header included, fits in 65535 bytes. For example, 3 columns and 100 cell bytes give 5 + 6
// + 100 = 111 bytes, so the table stays narrow. Past 0xFFFF the header is recomputed with 4-byte
// offsets.
TRowData TRowBuilder::Finish()
{
    while (FPos < FCount) {
        FOffsets.push_back(uint32_t(FBuf.size()));
        FBuf.push_back(cEmpty);
        ++FPos;
    }
    size_t header = HeaderFixed + 2 * size_t(FCount);
    bool wide = header + FBuf.size() > 0xFFFF;
    if (wide)
        header = HeaderFixed + 4 * size_t(FCount);
    const size_t total = header + FBuf.size();
    // The total must fit the 32-bit size field at the start of the row.
    if (total > 0xFFFFFFFFu)
        throw EArgumentError(QStringLiteral("Row too large"));
    auto* data = static_cast<uint8_t*>(std::malloc(total));
    if (!data)
        throw std::bad_alloc();
    const uint32_t total32 = uint32_t(total);
    std::memcpy(data, &total32, 4);
    data[4] = wide ? 1 : 0;
    // Builder offsets are relative to the cell area; adding the header size makes them relative to
    // the row start, which is what CellOffset returns.
    for (int i = 0; i < FCount; ++i) {
        const uint32_t off = uint32_t(header) + FOffsets[size_t(i)];
        if (wide)
            std::memcpy(data + HeaderFixed + 4 * size_t(i), &off, 4);
        else {
            const uint16_t o16 = uint16_t(off);
            std::memcpy(data + HeaderFixed + 2 * size_t(i), &o16, 2);
        }
    }
    // A zero-column row has no cell bytes and is just the 5-byte header.
    if (!FBuf.empty())
        std::memcpy(data + header, FBuf.data(), FBuf.size());
    TRowData row;
    row.FData = data;
    row.FCount = uint32_t(FCount);
    return row;
}

// --- TRowData ---

TRowData::TRowData(int count)
{
    // Building through an empty builder yields count cEmpty cells. These read as Null and report
    // as unassigned.
    TRowBuilder b;
    b.Begin(count);
    *this = b.Finish();
}

// Deep copy: the size stored at the start of the buffer tells how many bytes to duplicate, header
// included.
TRowData::TRowData(const TRowData& o) : RowState(o.RowState), FCount(o.FCount)
{
    if (o.FData) {
        const size_t n = ReadU32(o.FData);
        FData = static_cast<uint8_t*>(std::malloc(n));
        if (!FData)
            throw std::bad_alloc();
        std::memcpy(FData, o.FData, n);
    }
}

// Copy, then move: if the allocation throws, this row stays as it was.
TRowData& TRowData::operator=(const TRowData& o)
{
    if (this != &o) {
        TRowData copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Frees the current buffer before taking o's, along with its count and RowState. o is left with no
// buffer and zero columns.
TRowData& TRowData::operator=(TRowData&& o) noexcept
{
    if (this != &o) {
        std::free(FData);
        FData = o.FData;
        FCount = o.FCount;
        RowState = o.RowState;
        o.FData = nullptr;
        o.FCount = 0;
    }
    return *this;
}

TRowData::~TRowData() { std::free(FData); }

// A default-constructed or moved-from row has no buffer and reports 0.
size_t TRowData::DataSize() const { return FData ? ReadU32(FData) : 0; }

bool TRowData::IsAssigned(int index) const
{
    CheckIndex(index, FCount);
    // Only cEmpty means unassigned; a stored Null has its own tag.
    return FData[CellOffset(FData, uint32_t(index))] != cEmpty;
}

// Decodes the tagged cell at the column's offset into a new Variant. Texts and bytes are copied
// out, GUIDs are formatted back to braced upper-case text, and int32 and int64 keep their widths.
Variant TRowData::Value(int index) const
{
    CheckIndex(index, FCount);
    const uint8_t* p = FData + CellOffset(FData, uint32_t(index));
    const uint8_t* q = p + 1;
    switch (TCellTag(*p)) {
    case cEmpty:
    case cNull: return Variant::Null();
    case cFalse: return Variant(false);
    case cTrue: return Variant(true);
    case cInt32: { int32_t v; std::memcpy(&v, q, 4); return Variant(int(v)); }
    case cInt64: { int64_t v; std::memcpy(&v, q, 8); return Variant(static_cast<long long>(v)); }
    case cDouble: { double v; std::memcpy(&v, q, 8); return Variant(v); }
    case cCurrency: { int64_t v; std::memcpy(&v, q, 8); return Variant(Currency::FromRaw(v)); }
    case cDate: { double v; std::memcpy(&v, q, 8); return Variant(TDateTime(v)); }
    case cUtf8: { const size_t n = ReadLength(q); return Variant(QString::fromUtf8(reinterpret_cast<const char*>(q), qsizetype(n))); }
    case cUtf16: { const size_t n = ReadLength(q); return Variant(QString(reinterpret_cast<const QChar*>(q), qsizetype(n))); }
    case cBytes: { const size_t n = ReadLength(q); return Variant(QByteArray(reinterpret_cast<const char*>(q), qsizetype(n))); }
    case cGuid: return Variant(GuidText(q));
    }
    return Variant::Null();
}

std::vector<Variant> TRowData::RowArray() const
{
    std::vector<Variant> values;
    values.reserve(FCount);
    for (uint32_t i = 0; i < FCount; ++i)
        values.push_back(Value(int(i)));
    return values;
}

// Rebuilds the whole row: every other cell is copied raw and the new value is encoded in its
// place. Offsets, and possibly the offset width, are therefore recomputed, at a cost proportional
// to the row size. Only the buffer is swapped in; RowState is not changed here.
void TRowData::SetValue(int index, const Variant& value)
{
    CheckIndex(index, FCount);
    TRowBuilder b;
    b.Begin(int(FCount));
    for (uint32_t i = 0; i < FCount; ++i) {
        if (int(i) == index) {
            b.AddVariant(value);
        } else {
            const uint8_t* p = FData + CellOffset(FData, i);
            b.AddRawCell(p, CellSize(p));
        }
    }
    TRowData row = b.Finish();
    // The old buffer goes into the temporary row and is freed when that row leaves scope.
    std::swap(FData, row.FData);
}

// The row is moved out before erase so its buffer is not copied; later rows shift down one index.
void TRows::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EArgumentError(QStringLiteral("Row index %1 out of range").arg(index));
    TRowData row = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    row.RowState = TRESTRowState::rsDeleted;
    FDeletedRows.push_back(std::move(row));
}
