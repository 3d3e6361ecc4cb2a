// The seeded KVIM accounts of the loopback network: people with Cyrillic names, cards and lists, a phone
// contact that answers SMS, and the echo bot. Their pictures come from the avatar host.
#include "testnet/kvim/kvimserver.h"
#include "testnet/kvim/kvimstate.h"

namespace testnet::kvim {

struct SeedPerson {
    const char* login;
    const char* password;
    const char* nickname;
    const char* firstName;
    const char* lastName;
    int sex;
    const char* birthday;
    const char* location;
    const char* phone;
    QList<int> places; // country, region, city
};

void KvimServer::seed() {
    const SeedPerson people[] = {
        {"ivan@example.test",
         "ivan-demo",
         "Ваня",
         "Иван",
         "Петров",
         1,
         "1990-04-12",
         "Москва",
         "+79160000001",
         {24, 25}},
        {"maria@example.test",
         "maria-demo",
         "Маша",
         "Мария",
         "Смирнова",
         2,
         "1992-09-30",
         "Санкт-Петербург",
         "+79160000002",
         {24, 226}},
        {"sergey@example.test",
         "sergey-demo",
         "Серёга",
         "Сергей",
         "Кузнецов",
         1,
         "1985-01-07",
         "Казань",
         "",
         {24, 1800, 1801}},
        {"olga@example.test",
         "olga-demo",
         "Оля",
         "Ольга",
         "Попова",
         2,
         "1995-12-24",
         "Новосибирск",
         "",
         {24, 1900, 1901}},
        {kEchoBot, "", "Эхо", "Эхо", "Бот", 0, "", "Локальная сеть", "", {}},
        // A UVO member as the KVIM directory knows it (through the gateway): found by the number.
        {"123456@uin.uvo",
         "uin-demo",
         "Пётр UVO",
         "Пётр",
         "Соколов",
         1,
         "1988-05-17",
         "Екатеринбург",
         "",
         {24, 2000, 2001}},
    };
    for (const SeedPerson& person : people) {
        addAccount(QString::fromLatin1(person.login), QString::fromLatin1(person.password),
                   QString::fromUtf8(person.nickname));
        Account& account = *accounts_.at(QString::fromLatin1(person.login));
        account.firstName = QString::fromUtf8(person.firstName);
        account.lastName = QString::fromUtf8(person.lastName);
        account.sex = person.sex;
        account.birthday = QString::fromLatin1(person.birthday);
        account.location = QString::fromUtf8(person.location);
        account.phone = QString::fromLatin1(person.phone);
        account.placeIds = person.places;
        account.bot = QLatin1String(person.login) == QLatin1String(kEchoBot);
    }
    auto contact = [](quint32 group, const char* address, const char* nickname) {
        return Contact{0x200, group, QString::fromLatin1(address), QString::fromUtf8(nickname), {}, 0};
    };
    auto group = [](const char* name) { return Group{QString::fromUtf8(name), 0x200}; };
    setContactList(QStringLiteral("ivan@example.test"), {group("Друзья"), group("Работа")},
                   {
                       contact(0, "maria@example.test", "Мария Смирнова"),
                       contact(0, kEchoBot, "Эхо-бот"),
                       contact(1, "sergey@example.test", "Сергей Кузнецов"),
                       contact(1, "olga@example.test", "Ольга Попова"),
                       Contact{0x100000 | 0x200, 0, QString(), QStringLiteral("Бабушка"),
                               QStringLiteral("+79161234567"), 0},
                   });
    setContactList(QStringLiteral("maria@example.test"), {group("Друзья")},
                   {contact(0, "ivan@example.test", "Иван Петров"), contact(0, kEchoBot, "Эхо-бот")});
    setContactList(
        QStringLiteral("sergey@example.test"), {group("Коллеги")},
        {contact(0, "ivan@example.test", "Иван Петров"), contact(0, "olga@example.test", "Ольга")});
    setContactList(QStringLiteral("olga@example.test"), {group("Коллеги")},
                   {contact(0, "sergey@example.test", "Сергей")});
}

} // namespace testnet::kvim
