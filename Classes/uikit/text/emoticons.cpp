/*
 * Holds two sets of data that turn emoticon codes into picture names, one for each converter. Each
 * set pairs a hash for exact lookup with an ordered list of codes to search for, and the two
 * halves need not hold the same codes. ParserContext searches with the node set's list and then
 * looks each find up in its hash. The picture names of both sets are also merged into one sorted
 * list.
 */
#include "Classes/uikit/text/emoticons.h"

#include <QSet>

namespace uikit::text {

namespace {

using Pairs = std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>>;

// Turns the picture-first listing around: {"smile_big", {":-)", ":)"}} gives two entries, one per
// code. A code listed under two pictures would keep the later one, since insert replaces.
QHash<QString, QString> makeTable(Pairs pairs) {
    QHash<QString, QString> table;
    for (const auto& [image, codes] : pairs) {
        for (const char* code : codes) {
            // Some codes are Cyrillic, so the literals must be read as UTF-8. Keys match exactly,
            // letter case included: "=-o" and "=-O" are separate entries.
            table.insert(QString::fromUtf8(code), QString::fromUtf8(image));
        }
    }
    return table;
}

// Keeps the codes in the order given, because position is preference: "]:->" is listed ahead of
// ":->", which it contains.
QStringList makeList(std::initializer_list<const char*> codes) {
    QStringList list;
    for (const char* code : codes) {
        list.append(QString::fromUtf8(code));
    }
    return list;
}

// The ASCII codes both scanners look for, in their order of preference.
#define TIVRA_ASCII_CODES                                                                                    \
    ":-@", "@=", ">:o", ">:o", "&gt;:o", "&gt;:O", ":-[", ":'(", ":-!", ":-(", ":(", "=-o", ":-D", ":D",     \
        "O:-)", ":-*", ":-x", ":-X", ":-$", ":-)", ":)", ":-P", ":-p", ":P", ":p", ":-\\", ":-/", "8-)",     \
        "8)", ";-)", ";)", ":-|", ":|", ":-d", ":d", "^_^", "^^", ":->", ":>"

} // namespace

// A new code needs an entry in both halves: the hash names its picture, the list gets it searched
// for. Some listed codes, such as ":-/" and "^_^", have no picture, so whoever finds one must
// allow for a miss in the hash. Codes spelled with Russian words give names without "_big", as do
// "o_O" and ":*".
const EmoticonTable& xhtmlEmoticons() {
    // Built on the first call, which C++ makes thread-safe for a local static; later calls return
    // the same object.
    static const EmoticonTable table{
        makeTable({
            {"cantsay_big", {":X", ":-x", ":-X"}},
            {"kiss_big", {":-{}", ":-*"}},
            {"tongueout_big", {":P", ":-P"}},
            {"inlove_big", {"*IN LOVE*"}},
            {"angel_big", {"O-)", "O:-)"}},
            {"scream_big", {">:o", "&gt;:o", ":-@"}},
            {"cry_big", {":'(", ":'-("}},
            {"gross_big", {":-!"}},
            {"sad_big", {":-(", ":("}},
            {"gasp_big", {"=-o"}},
            {"surprised_big", {"=-O", ":-O"}},
            {"lol_big", {":D", ":-D"}},
            {"money-mouth_big", {":-$"}},
            {"smile_big", {":-)", ":)"}},
            {"mad_big", {":-\\"}},
            {"undecided_big", {":-|"}},
            {"cool_big", {"8-)", "8)"}},
            {"blinking_big", {";-)", ";)"}},
            {"bomb_big", {"@="}},
            {"devil_big", {"]:->"}},
            {"drink_big", {"*DRINK*"}},
            {"tired_big", {"*TIRED*"}},
            {"music_big", {"[:-}"}},
            {"blushing_big", {":-["}},
            {"sticktongueout_big", {":-p"}},
            {"stop_big", {"*STOP*"}},
            {"thankyou_big", {"@}->--"}},
            {"thumbsup_big", {"*THUMBS UP*"}},
            {"angel", {":Ангелочек:"}},
            {"scream", {":Кричу:"}},
            {"cry", {":Рыдаю:"}},
            {"gross", {":Тошнит:"}},
            {"mad", {":Взбешенный:"}},
            {"undecided", {":Ты что!:"}},
            {"bomb", {":Бомба:"}},
            {"devil", {":Чертовски злюсь:"}},
            {"drink", {":Пиво:"}},
            {"music", {":Слушаю музыку:"}},
            {"blushing", {":Смущаюсь:"}},
            {"thankyou", {":Дарю цветочек:"}},
            {"thumbsup", {":Ок!:"}},
            {"surprised", {"o_O"}},
            {"inlove", {":Поцеловали:"}},
            {"kiss", {":*"}},
        }),
        makeList({"O-)",
                  "]:->",
                  "[:-}",
                  ":-[",
                  "@}->--",
                  "*DRINK*",
                  "*TIRED*",
                  ":-{}",
                  "*STOP*",
                  "*THUMBS UP*",
                  TIVRA_ASCII_CODES,
                  ":-O",
                  "*IN LOVE*",
                  ":X",
                  ":'-(",
                  ":-$",
                  "O:-)",
                  "=-O",
                  ":Ты что!:",
                  ":Рыдаю:",
                  ":Чертовски злюсь:",
                  ":Взбешенный:",
                  ":Слушаю музыку:",
                  ":Ок!:",
                  ":Дарю цветочек:",
                  ":Бомба:",
                  ":Ангелочек:",
                  ":Пиво:",
                  "o_O",
                  ":Тошнит:",
                  ":Смущаюсь:",
                  ":Поцеловали:",
                  ":Кричу:",
                  ":*"}),
    };
    return table;
}

// The search list is just the shared ASCII codes, so changing that macro affects both converters.
// Codes outside it, such as "*DRINK*", are answered by exact lookup, as in
// ParserContext::emoticonNameFromText. The names are not simply the XHTML ones less "_big": ":-D"
// is "laughing" here and "lol_big" there.
const EmoticonTable& nodeEmoticons() {
    static const EmoticonTable table{
        makeTable({
            {"cantsay", {":X"}},
            {"kiss", {"*KISSING*", ":Поцеловали:", ":-*"}},
            {"tongueout", {":P"}},
            {"inlove", {"*IN LOVE*"}},
            {"angel", {"O-)", ":Ангелочек:"}},
            {"scream", {">:o", ":Кричу:", "&gt;:o", ":-@"}},
            {"cry", {":'(", ":'-(", ":Рыдаю:"}},
            {"gross", {":-!", ":Тошнит:"}},
            {"sad", {":-(", ":("}},
            {"gasp", {"=-o", "=-O"}},
            {"lol", {":D"}},
            {"lips-sealed", {":-x", ":-X"}},
            {"money-mouth", {":-$"}},
            {"smile", {":-)", ":)"}},
            {"mad", {":-\\", ":Взбешенный:"}},
            {"undecided", {":-|", ":Ты что!:"}},
            {"surprised", {":-O", "o_O"}},
            {"cool", {"8-)", "8)"}},
            {"blinking", {";-)", ";)"}},
            {"bomb", {"@=", ":Бомба:"}},
            {"devil", {"]:->", ":Чертовски злюсь:"}},
            {"drink", {"*DRINK*", ":Пиво:"}},
            {"tired", {"*TIRED*"}},
            {"laughing", {":-D"}},
            {"music", {"[:-}", "Слушаю музыку"}},
            {"blushing", {":-[", ":Смущаюсь:"}},
            {"sticktongueout", {":-p"}},
            {"stop", {"*STOP*"}},
            {"thankyou", {"@}->--", ":Дарю цветочек:"}},
            {"thumbsup", {"*THUMBS UP*", ":Ок!:"}},
        }),
        makeList({TIVRA_ASCII_CODES}),
    };
    return table;
}

#undef TIVRA_ASCII_CODES

QStringList allEmoticonImageNames() {
    QSet<QString> names;
    // Iterating a QHash this way yields its values, the picture names, not the codes. The set
    // folds together names shared by several codes or by both tables, such as "angel".
    for (const QString& name : xhtmlEmoticons().imageByCode) {
        names.insert(name);
    }
    for (const QString& name : nodeEmoticons().imageByCode) {
        names.insert(name);
    }
    QStringList list(names.begin(), names.end());
    // QSet has no dependable order, so the sort is what keeps the result the same from run to run.
    list.sort();
    return list;
}

} // namespace uikit::text
