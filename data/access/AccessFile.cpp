/*
 * Reads the tables of a Jet database through libmdb and turns its C structures into plain Qt
 * values. The constructor checks and opens the file and loads the catalogue, which objects() lists
 * and openTable() searches. Opening a table fills columns_ and rewinds the scan, after which each
 * nextRow() moves one row on and cell() decodes its fields. The libmdb handle, the current table
 * and the row counter live together in Handles, so one AccessFile reads one table at a time.
 * Failures leave as DbError, most of those after opening through damaged().
 */
#include "data/access/AccessFile.h"
#include "data/schema/DbError.h"
#include "data/schema/FileKind.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// mdbtools.h opens an extern "C" block around its own includes; glib and
// iconv come first so that their C++ parts are not pulled into it.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

namespace {

// Catalogue flags Access sets on the objects it keeps for itself.
constexpr unsigned long kSystemFlags = 0x80000002u;

// Takes ownership of a string libmdb allocated with glib: the text is copied first, then the
// original freed. A null pointer gives a null QString, as both calls accept it.
QString takeText(char *s)
{
    const QString text = QString::fromUtf8(s);
    g_free(s);
    return text;
}

QString typeName(int type)
{
    switch (type) {
    case MDB_BOOL: return QStringLiteral("логический");
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC: return QStringLiteral("числовой");
    case MDB_MONEY: return QStringLiteral("денежный");
    case MDB_DATETIME: return QStringLiteral("дата/время");
    case MDB_TEXT: return QStringLiteral("текстовый");
    case MDB_MEMO: return QStringLiteral("поле MEMO");
    case MDB_OLE: return QStringLiteral("поле объекта OLE");
    case MDB_REPID: return QStringLiteral("код репликации");
    default: return QStringLiteral("двоичный");
    }
}

// Kinds not listed become Other, which the import's list of objects left behind passes over.
AccessObject::Kind objectKind(const MdbCatalogEntry *e)
{
    switch (e->object_type) {
    case MDB_TABLE: return AccessObject::Kind::Table;
    case MDB_LINKED_TABLE: return AccessObject::Kind::LinkedTable;
    case MDB_QUERY: return AccessObject::Kind::Query;
    case MDB_FORM: return AccessObject::Kind::Form;
    case MDB_REPORT: return AccessObject::Kind::Report;
    case MDB_MACRO: return AccessObject::Kind::Macro;
    case MDB_MODULE: return AccessObject::Kind::Module;
    default: return AccessObject::Kind::Other;
    }
}

} // namespace

// Owns what libmdb allocated. As a member already built, it is destroyed even when the AccessFile
// constructor throws, so a file that fails a later check is still closed.
struct AccessFile::Handles {
    MdbHandle *mdb = nullptr;
    MdbTableDef *table = nullptr;
    std::vector<MdbField> fields;
    qint64 rowsRead = 0;
    bool finished = false;

    ~Handles()
    {
        // The table definition refers to the open handle, so it has to go before mdb_close.
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }

    MdbColumn *column(int index) const
    {
        return static_cast<MdbColumn *>(g_ptr_array_index(table->columns, guint(index)));
    }

    // Decodes one field of the row nextRow() has just located. f.start is an offset into the
    // handle's current page buffer, so this must run before the scan moves on.
    AccessCell cell(const MdbField &f) const
    {
        const MdbColumn *col = column(f.colnum);
        AccessCell c;
        // A Yes/No value lives in the null mask itself: a clear bit is "no".
        if (col->col_type == MDB_BOOL) {
            c.kind = AccessCell::Kind::Boolean;
            c.integer = f.is_null ? 0 : 1;
            return c;
        }
        // The cell stays of kind Null here; an empty text goes on to the switch and comes out as
        // Text with nothing in it.
        if (f.is_null)
            return c;
        unsigned char *page = mdb->pg_buf;
        switch (col->col_type) {
        case MDB_BYTE:
            c.kind = AccessCell::Kind::Integer;
            c.integer = mdb_get_byte(page, f.start);
            break;
        case MDB_INT:
            c.kind = AccessCell::Kind::Integer;
            // The two bytes are narrowed to 16 bits and then read as signed: 65535 becomes -1,
            // while 32767 stays as it is.
            c.integer = qint16(quint16(mdb_get_int16(page, f.start)));
            break;
        case MDB_LONGINT:
            c.kind = AccessCell::Kind::Integer;
            // Same narrowing at 32 bits, needed where long is wider: 4294967295 becomes -1.
            c.integer = qint32(quint32(mdb_get_int32(page, f.start)));
            break;
        case MDB_DATETIME:
            c.kind = AccessCell::Kind::DateTime;
            c.days = mdb_get_double(page, f.start);
            break;
        case MDB_NUMERIC:
            c.kind = AccessCell::Kind::Text;
            // Decimals and money travel as text, so that no digit is lost in a double.
            c.text = takeText(mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec));
            break;
        case MDB_MONEY:
            c.kind = AccessCell::Kind::Text;
            c.text = takeText(mdb_money_to_string(mdb, f.start));
            break;
        case MDB_TEXT:
        case MDB_MEMO:
        case MDB_FLOAT:
        case MDB_DOUBLE:
            c.kind = AccessCell::Kind::Text;
            c.text = takeText(mdb_col_to_string(mdb, page, f.start, col->col_type, f.siz));
            break;
        default:
            c.kind = AccessCell::Kind::Unsupported;
            break;
        }
        return c;
    }
};

// Messages name the file as the user gave it ("../s/База.mdb"), so that it
// is found again.
AccessFile::AccessFile(const QString &path) : fileName_(QDir::toNativeSeparators(path)), h_(std::make_unique<Handles>())
{
    const QFileInfo info(path);
    if (!info.exists())
        throw DbError(QStringLiteral("Файл «%1» не найден").arg(path));
    if (!FileKind::looksLikeAccess(path))
        throw DbError(QStringLiteral("Файл «%1» не является базой данных Microsoft Access").arg(fileName_));
    // Kept in a local variable because mdb_open gets a pointer into its bytes.
    const QByteArray name = Platform::encodedName(info.absoluteFilePath());
    h_->mdb = mdb_open(name.constData(), MDB_NOFLAGS);
    if (!h_->mdb)
        throw DbError(QStringLiteral("Не удалось открыть файл «%1»").arg(fileName_));
    // Access writes whole pages; a file cut anywhere else lost its end.
    if (info.size() % h_->mdb->fmt->pg_size != 0)
        damaged(QStringLiteral("файл обрезан"));
    if (!mdb_read_catalog(h_->mdb, MDB_ANY))
        damaged(QStringLiteral("не читается список его объектов"));
}

// Defined here, where Handles is complete, as unique_ptr needs the full type to delete it.
AccessFile::~AccessFile() = default;

void AccessFile::damaged(const QString &detail) const
{
    throw DbError(QStringLiteral("Файл Access «%1» повреждён: %2").arg(fileName_, detail));
}

std::vector<AccessObject> AccessFile::objects() const
{
    std::vector<AccessObject> out;
    for (guint i = 0; i < h_->mdb->num_catalog; ++i) {
        const auto *e = static_cast<const MdbCatalogEntry *>(g_ptr_array_index(h_->mdb->catalog, i));
        AccessObject o;
        o.name = QString::fromUtf8(e->object_name);
        o.kind = objectKind(e);
        // Any one sign is enough, and either flag bit counts alone: flags of 2 or of 0x80000000
        // both give a nonzero result.
        o.system = (e->flags & kSystemFlags) != 0 || e->object_type == MDB_SYSTEM_TABLE
            || e->object_type == MDB_DATABASE_PROPERTY || o.name.startsWith(QStringLiteral("MSys"));
        out.push_back(std::move(o));
    }
    return out;
}

void AccessFile::openTable(const QString &name)
{
    QByteArray wanted = name.toUtf8();
    MdbCatalogEntry *entry = mdb_get_catalogentry_by_name(h_->mdb, wanted.data());
    // Linked tables are refused too, since their rows are in another file. The throw comes before
    // the old table is freed, so that one stays open.
    if (!entry || entry->object_type != MDB_TABLE)
        throw DbError(QStringLiteral("В файле «%1» нет таблицы %2").arg(fileName_, name));
    if (h_->table) {
        mdb_free_tabledef(h_->table);
        h_->table = nullptr;
    }
    h_->table = mdb_read_table(entry);
    if (!h_->table || !mdb_read_columns(h_->table))
        damaged(QStringLiteral("не читается таблица %1").arg(name));
    columns_.clear();
    for (guint i = 0; i < h_->table->num_cols; ++i) {
        const MdbColumn *col = h_->column(int(i));
        AccessColumn c;
        c.name = QString::fromUtf8(col->name);
        c.typeName = typeName(col->col_type);
        c.isText = col->col_type == MDB_TEXT || col->col_type == MDB_MEMO;
        c.isDateTime = col->col_type == MDB_DATETIME;
        columns_.push_back(std::move(c));
    }
    // mdb_crack_row fills one entry per column without knowing the buffer's length, so the size
    // must match num_cols.
    h_->fields.assign(h_->table->num_cols, MdbField{});
    h_->rowsRead = 0;
    h_->finished = false;
    mdb_rewind_table(h_->table);
}

// The count comes from the table's definition, not from a scan; nextRow() holds the rows really
// read against it. With 120 declared and 118 read, the end of the table is reported as damage.
qint64 AccessFile::declaredRows() const
{
    return h_->table ? qint64(h_->table->num_rows) : 0;
}

bool AccessFile::nextRow(std::vector<AccessCell> &cells)
{
    if (!h_->table || h_->finished)
        return false;
    // libmdb's bound values give NULL and empty text alike; cracking the row
    // it has just found again gives each field's null flag.
    if (!mdb_fetch_row(h_->table)) {
        h_->finished = true;
        // A page libmdb could not read ends its scan early without a word.
        if (h_->rowsRead != declaredRows())
            damaged(QStringLiteral("в таблице %1 прочитано строк: %2 из %3")
                        .arg(QString::fromUtf8(h_->table->name))
                        .arg(h_->rowsRead)
                        .arg(declaredRows()));
        return false;
    }
    MdbHandle *mdb = h_->mdb;
    int start = 0;
    size_t size = 0;
    // mdb_fetch_row leaves cur_row one past the row it delivered: after the first row it is 1, and
    // the row wanted is 0.
    if (mdb_find_row(mdb, int(h_->table->cur_row) - 1, &start, &size) != 0)
        damaged(QStringLiteral("не читается строка таблицы"));
    // The row's offset shares its 16 bits with flags; the mask keeps the low 13, so 0x8F00 gives
    // offset 0x0F00.
    const int n = mdb_crack_row(h_->table, start & 0x1fff, size, h_->fields.data());
    // Fewer fields than columns is a row older than its last columns: those
    // come back as NULL.
    if (n < 0)
        damaged(QStringLiteral("не читается строка таблицы"));
    cells.assign(columns_.size(), AccessCell{});
    // Cells are placed by colnum, not by the order of the fields, so cells[i] always belongs to
    // columns()[i]; the import picks its values by that index.
    for (const MdbField &f : h_->fields)
        if (f.colnum >= 0 && std::size_t(f.colnum) < cells.size())
            cells[std::size_t(f.colnum)] = h_->cell(f);
    ++h_->rowsRead;
    return true;
}
