// Shows that each library of the Windows prefix loads and does its work:
// sqlite3 writes a register under a Cyrillic name, libpq reports its version
// and its TLS library, ICU sorts Russian words, libxlsxwriter writes a
// workbook, libmdb reads an Access register, and a Qt window with Cyrillic
// text is drawn.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPrinterInfo>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <libpq-fe.h>
#include <mdbtools.h>
#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <xlsxwriter.h>

namespace {

// Raised by each check that fails; main prints it and makes the exit status from it.
int failures = 0;

void check(bool ok, const std::string& what)
{
    // Printed for a success too, and a failure does not stop the run, so one run shows the state
    // of every library.
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok)
        ++failures;
}

void check_sqlite()
{
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open("База.mdb", &db) == SQLITE_OK;
    // IF NOT EXISTS lets a second run pass over the file the first one left; it then adds one more
    // row.
    const bool wrote = opened
        && sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS BD(FAM TEXT); INSERT INTO BD VALUES('Иванов')",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed whether or not it opened: a failed open can still leave a handle, and closing a null
    // one does nothing.
    sqlite3_close(db);
    check(wrote, std::string("sqlite3 ") + sqlite3_libversion() + " wrote База.mdb");
}

void check_libpq()
{
    // Without a connection libpq names the TLS library it was built with, which it does from
    // version 15 on; that is the 150000 below.
    const char* tls = PQsslAttribute(nullptr, "library");
    check(PQlibVersion() >= 150000,
          "libpq PQlibVersion " + std::to_string(PQlibVersion()) + ", TLS by " + (tls ? tls : "nothing"));
    check(tls != nullptr, "libpq built with OpenSSL");
}

void check_icu()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("ru", "RU"), status));
    // Chosen so that sorting by bytes gives another order: capitals would come first, and ё after
    // я, which puts «ёж» last. The Russian rules take ё with е and look at case last, so «ёж»
    // comes before «Елена» and «ель» before «Ерёмин».
    std::vector<std::string> words{"ёж", "Яковлев", "арбуз", "Елена", "жук", "Ерёмин", "ель"};
    std::string sorted;
    if (U_SUCCESS(status)) {
        std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
            // A status for each comparison, since the outer one is looked at again after the sort.
            UErrorCode s = U_ZERO_ERROR;
            return collator->compareUTF8(a, b, s) == UCOL_LESS;
        });
        for (const auto& w : words)
            sorted += (sorted.empty() ? "" : " ") + w;
    }
    check(U_SUCCESS(status) && sorted == "арбуз ёж Елена ель Ерёмин жук Яковлев",
          std::string("ICU ") + U_ICU_VERSION + " sorts: " + sorted);
}

void check_xlsx()
{
    lxw_workbook* book = workbook_new("smoke.xlsx");
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book, "Список") : nullptr;
    if (sheet)
        worksheet_write_string(sheet, 0, 0, "Иванов", nullptr);
    // The file is written only on closing, so this result tells whether the workbook was made; it
    // also frees the book.
    check(book && workbook_close(book) == LXW_NO_ERROR,
          std::string("libxlsxwriter ") + lxw_version() + " wrote smoke.xlsx");
}

void check_mdb(const char* file)
{
    MdbHandle* missing = mdb_open("missing.mdb", MDB_NOFLAGS);
    check(missing == nullptr, "libmdb refuses a missing file");
    if (missing)
        mdb_close(missing);

    // The first pupil of an Access 2000 register, its Cyrillic stored as
    // UTF-16, which libmdb turns into UTF-8 through WideCharToMultiByte here
    // (it has no iconv on Windows).
    std::string surname, column;
    if (MdbHandle* handle = mdb_open(file, MDB_NOFLAGS)) {
        // The catalog has to be read before a table can be found by its name.
        MdbTableDef* table = mdb_read_catalog(handle, MDB_TABLE) ? mdb_read_table_by_name(handle, (gchar*)"BD", MDB_TABLE) : nullptr;
        if (table && mdb_read_columns(table)) {
            // The array counts columns from 0 and mdb_bind_column from 1, so index 1 here and 2
            // below are the same column.
            column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, 1))->name;
            std::vector<char> value(MDB_BIND_SIZE);
            int length = 0;
            mdb_rewind_table(table);
            // Each fetched row puts its text into this buffer and the length beside it, so both
            // must outlive the fetch.
            mdb_bind_column(table, 2, value.data(), &length);
            if (mdb_fetch_row(table))
                surname.assign(value.data(), length);
        }
        if (table)
            mdb_free_tabledef(table);
        mdb_close(handle);
    }
    check(column == "Фамилия" && surname == "Иванов",
          std::string("libmdb read ") + file + ": column «" + column + "», first pupil «" + surname + "»");
}

} // namespace

int main(int argc, char** argv)
{
    check_sqlite();
    check_libpq();
    check_icu();
    check_xlsx();
    check_mdb("register.mdb");

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Реестр учеников"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Фамилия, имя, отчество: Ёлкина Юлия Щукина")));
    // Asking for the printers brings Qt's print support into the test as well.
    layout->addWidget(new QLabel(QStringLiteral("Принтеров: %1").arg(QPrinterInfo::availablePrinters().size())));
    window.resize(420, 120);
    window.show();
    // Fires once the event loop runs, which leaves the window half a second to be shown before it
    // is grabbed. The check is made before quit, so the total printed after exec counts it.
    QTimer::singleShot(500, &app, [&] {
        const bool saved = window.grab().save(QStringLiteral("smoke.png"));
        check(saved, "Qt " + std::string(qVersion()) + " window drawn on " + QApplication::platformName().toStdString()
                         + " in style " + QApplication::style()->name().toStdString() + ", saved smoke.png");
        app.quit();
    });
    app.exec();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
