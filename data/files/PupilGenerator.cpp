/*
 * Makes up pupils from fixed lists of names, cities and streets and writes them to an engine. fill
 * sets up the generator, a transaction and a bulk writer, then passes each pupil from next to the
 * writer as text. Each random choice goes through below, which moves the generator's single state
 * on, so the order and number of the draws, together with the lengths of the lists, decide which
 * pupils a seed gives.
 */
#include "data/files/PupilGenerator.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/engines/Transaction.h"

namespace {

// One draw picks the pair and the pupil's sex picks the form, so a girl and a boy with the same
// index are Ёлкина and Ёлкин.
struct Surname {
    const char16_t *male;
    const char16_t *female;
};

// An entry is picked by a remainder of the list's length, so adding, removing or moving one, here
// or in the lists below, changes the pupils that existing seeds give.
constexpr Surname kSurnames[] = {
    {u"Иванов", u"Иванова"},       {u"Смирнов", u"Смирнова"},     {u"Кузнецов", u"Кузнецова"},
    {u"Попов", u"Попова"},         {u"Васильев", u"Васильева"},   {u"Петров", u"Петрова"},
    {u"Соколов", u"Соколова"},     {u"Михайлов", u"Михайлова"},   {u"Новиков", u"Новикова"},
    {u"Фёдоров", u"Фёдорова"},     {u"Морозов", u"Морозова"},     {u"Волков", u"Волкова"},
    {u"Алексеев", u"Алексеева"},   {u"Лебедев", u"Лебедева"},     {u"Семёнов", u"Семёнова"},
    {u"Егоров", u"Егорова"},       {u"Павлов", u"Павлова"},       {u"Козлов", u"Козлова"},
    {u"Степанов", u"Степанова"},   {u"Николаев", u"Николаева"},   {u"Орлов", u"Орлова"},
    {u"Андреев", u"Андреева"},     {u"Макаров", u"Макарова"},     {u"Никитин", u"Никитина"},
    {u"Захаров", u"Захарова"},     {u"Зайцев", u"Зайцева"},       {u"Соловьёв", u"Соловьёва"},
    {u"Борисов", u"Борисова"},     {u"Яковлев", u"Яковлева"},     {u"Григорьев", u"Григорьева"},
    {u"Романов", u"Романова"},     {u"Воробьёв", u"Воробьёва"},   {u"Ёлкин", u"Ёлкина"},
    {u"Ершов", u"Ершова"},         {u"Абрамов", u"Абрамова"},     {u"Фомин", u"Фомина"},
    {u"Белов", u"Белова"},         {u"Тарасов", u"Тарасова"},     {u"Жуков", u"Жукова"},
    {u"Щербаков", u"Щербакова"},   {u"Шубин", u"Шубина"},         {u"Юдин", u"Юдина"},
};

constexpr const char16_t *kBoys[] = {u"Александр", u"Дмитрий", u"Максим", u"Сергей", u"Андрей",
                                     u"Алексей", u"Артём", u"Илья", u"Кирилл", u"Михаил",
                                     u"Никита", u"Матвей", u"Роман", u"Егор", u"Иван",
                                     u"Фёдор", u"Тимофей", u"Владимир", u"Лев", u"Глеб"};
constexpr const char16_t *kGirls[] = {u"Анастасия", u"Мария", u"Дарья", u"Анна", u"Елизавета",
                                      u"Полина", u"Виктория", u"Екатерина", u"Софья", u"Александра",
                                      u"Ксения", u"Варвара", u"Алиса", u"Ольга", u"Ева",
                                      u"Вера", u"Ульяна", u"Таисия", u"Милана", u"Алёна"};
// Fathers' names: the stem, then the son's and the daughter's ending.
struct Patronymic {
    const char16_t *son;
    const char16_t *daughter;
};
constexpr Patronymic kPatronymics[] = {
    {u"Александрович", u"Александровна"}, {u"Дмитриевич", u"Дмитриевна"}, {u"Сергеевич", u"Сергеевна"},
    {u"Андреевич", u"Андреевна"},         {u"Алексеевич", u"Алексеевна"}, {u"Михайлович", u"Михайловна"},
    {u"Иванович", u"Ивановна"},           {u"Владимирович", u"Владимировна"}, {u"Николаевич", u"Николаевна"},
    {u"Петрович", u"Петровна"},           {u"Юрьевич", u"Юрьевна"},       {u"Олегович", u"Олеговна"},
    {u"Семёнович", u"Семёновна"},         {u"Фёдорович", u"Фёдоровна"},   {u"Ильич", u"Ильинична"},
};
constexpr const char16_t *kCities[] = {u"Москва", u"Санкт-Петербург", u"Новосибирск", u"Екатеринбург",
                                       u"Казань", u"Нижний Новгород", u"Самара", u"Орёл",
                                       u"Ярославль", u"Тверь", u"Псков", u"Вологда"};
constexpr const char16_t *kStreets[] = {u"ул. Ленина", u"ул. Гагарина", u"ул. Зелёная", u"ул. Школьная",
                                        u"пр. Мира", u"ул. Садовая", u"ул. Советская", u"ул. Молодёжная",
                                        u"пер. Лесной", u"ул. Набережная", u"ул. Центральная", u"ул. Пушкина"};
constexpr const char16_t kLetters[] = u"АБВГД";

// Takes the length from the array's type, so a list can grow without a number to update. For a
// string literal such as kLetters it would count the closing zero too.
template <typename T, std::size_t N>
constexpr std::uint32_t count(const T (&)[N])
{
    return std::uint32_t(N);
}

QString str(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

std::uint32_t PupilGenerator::below(std::uint32_t n)
{
    // SplitMix64: the same sequence on every platform and compiler.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    // The products are meant to overflow: unsigned arithmetic wraps the same way everywhere.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Gives 0 to n - 1; n must not be 0. The lower numbers are favoured by a remainder, but with
    // 64 bits and an n in the hundreds this is far too little to notice.
    return std::uint32_t(z % n);
}

namespace {

// A number of two digits, 01 to 99, as the day, month and telephone show it.
void appendTwoDigits(QString &to, int n)
{
    // Holds for 0 to 99 only: 7 gives 07, while 100 would make the first character a colon.
    to += QChar(u'0' + n / 10);
    to += QChar(u'0' + n % 10);
}

} // namespace

// The texts put together piece by piece rather than by QString::arg, which
// parses its pattern anew for each value: ten million pupils are made in
// seconds less. The values are drawn in the same order as ever, so each
// seed still makes the same pupils.
PupilGenerator::Pupil PupilGenerator::next()
{
    const bool girl = below(2) == 1;
    const Surname &s = kSurnames[below(count(kSurnames))];
    const Patronymic &p = kPatronymics[below(count(kPatronymics))];
    const int grade = int(below(11)) + 1;
    // The birth year follows from the grade: 2018 for grade 1, 2008 for grade 11. The base year is
    // fixed rather than read from the clock, so a seed gives the same dates whenever it is run.
    const int year = 2025 - 7 - grade + 1;
    const int month = int(below(12)) + 1;
    // Stopping at 28 makes the day exist in each month, February included.
    const int day = int(below(28)) + 1;
    QString cls = QString::number(grade);
    cls += QChar(kLetters[below(4)]);
    QString school = QStringLiteral("Школа № ");
    school += QString::number(below(120) + 1);
    const QString city = str(kCities[below(count(kCities))]);
    QString address = str(kStreets[below(count(kStreets))]);
    address += QStringLiteral(", д. ");
    address += QString::number(below(90) + 1);
    // About two addresses in three get a flat. The number is drawn only for them, so this choice
    // also shifts the draws that follow.
    if (below(3) != 0) {
        address += QStringLiteral(", кв. ");
        address += QString::number(below(200) + 1);
    }
    QString phone;
    // About one pupil in ten has no telephone and keeps an empty text. The others get nine
    // characters such as 345-67-89, the first part from 100 to 999, the other two from 10 to 99.
    if (below(10) != 0) {
        phone.reserve(9);
        phone += QString::number(below(900) + 100);
        phone += u'-';
        appendTwoDigits(phone, int(below(90)) + 10);
        phone += u'-';
        appendTwoDigits(phone, int(below(90)) + 10);
    }
    QString born;
    born.reserve(10);
    appendTwoDigits(born, day);
    born += u'.';
    appendTwoDigits(born, month);
    born += u'.';
    born += QString::number(year);
    // The order must be that of the typed columns, since fill assigns the values by position. The
    // given name is the last draw of all, and only the list for the pupil's sex is drawn from.
    return {
        str(girl ? s.female : s.male),
        str(girl ? kGirls[below(count(kGirls))] : kBoys[below(count(kBoys))]),
        str(girl ? p.daughter : p.son),
        born,
        cls,
        school,
        city,
        address,
        phone,
    };
}

void PupilGenerator::fill(Engine &engine, int count, std::uint64_t seed, const std::function<bool()> &goOn)
{
    PupilGenerator gen(seed);
    Transaction transaction(engine);
    // Declared after the transaction, so when an exception leaves the loop the writer is destroyed
    // first, with the transaction still there.
    const std::unique_ptr<RowWriterInBulk> writer = engine.writeInBulk(false);
    // One set of parameters serves all rows, each pupil overwriting the last. A Pupil must not
    // hold more values than there are typed columns, as the inner loop runs to its size.
    Params params(RegisterSchema::typedColumns().size());
    for (int i = 0; i < count; ++i) {
        if (goOn && !goOn())
            throw DbError(QStringLiteral("Заполнение реестра прервано"));
        const Pupil p = gen.next();
        for (std::size_t c = 0; c < p.size(); ++c)
            params[c] = Param::fromText(p[c]);
        writer->add(params);
    }
    // The writer is finished before the commit, so that whatever it still has to write belongs to
    // the transaction. With a count of 0 the loop is skipped and an empty transaction is
    // committed.
    writer->finish();
    transaction.commit();
}
