// One scroll step of an open chat with 5,000 rows loaded: the table moves by a wheel step and lays out
// the rows that come into sight (their heights are known; new rows are configured and drawn). Also the
// first layout of the 5,000 rows (every height measured once), for scale. And the same step in a chat of
// 200 photo rows, each with its own thumbnail, against 200 text rows, with the memory that showing every
// row once adds (run each alone, --benchmark_filter, so one's freed memory does not hide the other's).
// Run: build/chat_bench.
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/msgidcounter.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/messages/store/messagedatabase.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "bench/support/benchmain.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/tableview.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class Chat : public MIMessageCollectionPresenterContext,
             public MIMessageCollectionPresenterDelegate,
             public platform::ui::TableDataSource,
             public platform::ui::TableDelegate {
public:
    explicit Chat(std::shared_ptr<Buddy> b) : buddy(std::move(b)) {
        window.resize(360, 640);
        table = new platform::ui::TableView(platform::ui::TableStyle::Plain, &window);
        table->setGeometry(0, 0, 360, 640);
        table->setShowsSeparators(false);
        presenter = MCMessagePresentationFactory::messageCollectionPresenterForContext(this);
        table->setDataSource(this);
        table->setDelegate(this);
    }
    ~Chat() override {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        presenter.reset();
    }
    QString contextId() const override { return kChatsPresenterContextId; }
    MIMessageCollectionPresenterDelegate* presenterDelegate() override { return this; }
    MIMessageEditActionDelegate* editActionDelegate() override { return nullptr; }
    std::shared_ptr<Buddy> chatBuddy() const override { return buddy; }
    platform::ui::TableView* tableView() override { return table; }
    int sectionIndex() const override { return 0; }
    double currentRowWidth() const override { return table->viewport()->width(); }
    bool isAppear() const override { return true; }
    void handleUIAction(MCUIAction, const MCMsgPtr&, const QRect&) override {}
    void handleEditStateCheckedMessagesCountChange(int, int) override {}
    int numberOfRows(platform::ui::TableView&, int) const override { return presenter->rowCount(); }
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath index) override {
        return presenter->cellForRowAtIndex(index.row);
    }
    int heightForRow(platform::ui::TableView&, platform::ui::IndexPath index) override {
        return presenter->heightForRowAtIndex(index.row);
    }
    void willDisplayCell(platform::ui::TableView&, platform::ui::TableCell* cell,
                         platform::ui::IndexPath index) override {
        presenter->willDisplayCell(cell, index);
    }

    std::shared_ptr<Buddy> buddy;
    QWidget window;
    platform::ui::TableView* table;
    std::unique_ptr<MCChatConversationPresenter> presenter;
};

struct World {
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<KVMessageManager> manager;
    std::unique_ptr<KVMessageIdCounter> ids;
    std::shared_ptr<Buddy> buddy;

    // Photos: every row a received or sent photo with a thumbnail file of its own.
    explicit World(int messages, bool photos = false) {
        // The look as the app installs it: its fonts, and the pictures that a message's markup names
        // (an emoticon). Without the latter every row with ":)" had Qt look for the picture as a file
        // under 15 names, and the step timed those failed opens.
        uikit::JeansStyle::install();
        ids = std::make_unique<KVMessageIdCounter>(platform::UserDefaults::standard());
        KVMessageIdCounter::setShared(ids.get());
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("messages.db")));
        store->open();
        manager = std::make_unique<KVMessageManager>(store);
        ConversationModel::setStoreForTesting(store, manager.get());
        buddy = std::make_shared<Buddy>(QStringLiteral("maria@example.test"), IMContactHandle());
        buddy->updateInfo(
            {{QStringLiteral("pid"), QStringLiteral("ivan@example.test|mmp|maria@example.test")}});
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        const QStringList texts{
            QStringLiteral("Привет! Как дела? :)"),
            QStringLiteral("Встречаемся завтра в десять у входа, не опаздывай"), QStringLiteral("Ок"),
            QStringLiteral("Посмотри ссылку https://example.test/page и скажи, что думаешь. "
                           "Там длинный текст, который займёт несколько строк.")};
        store->write([&](MessageDatabase::Transaction& t) {
            for (int i = 0; i < messages; ++i) {
                KVMessage row;
                row.localId = ids->next();
                row.type = 100;
                row.state = i % 3 == 0 ? 8 : 2;
                row.result = 200;
                row.outgoing = i % 3 == 0;
                row.time = start.addSecs(i * 500);
                row.text = texts[i % texts.size()];
                row.peerBuddyPID = buddy->pid();
                // Both chats make the pictures, so the two start from the same memory.
                const QString thumbnail = dir.filePath(QStringLiteral("thumb%1.jpg").arg(i));
                if (messages <= 200) {
                    QImage picture(175, 132, QImage::Format_RGB32);
                    picture.fill(QColor::fromHsv(i * 37 % 360, 160, 200));
                    picture.save(thumbnail, "JPEG");
                }
                if (photos) {
                    row.type = 500;
                    row.text = QStringLiteral("http://files.kvim.test/get/code%1").arg(i);
                    row.fileMessageState = 1;
                    row.operationInfo = msginfo::encode(
                        {QVariantMap{{QStringLiteral("fileDescriptor"),
                                      QVariantMap{{QStringLiteral("thumbnailPath"), thumbnail}}}}});
                }
                if (!t.insert(row)) {
                    return false;
                }
            }
            return true;
        });
    }
    ~World() {
        ConversationModelCollection::resetForTesting();
        ConversationModel::setStoreForTesting(nullptr, nullptr);
        KVMessageIdCounter::setShared(nullptr);
    }

    // A chat with every message loaded and laid out once.
    std::unique_ptr<Chat> open() {
        auto chat = std::make_unique<Chat>(buddy);
        chat->window.show();
        chat->presenter->loadEarlierMessages();
        const ConversationModelPtr model = chat->presenter->conversationData()->model();
        model->loadEarlierMessages(1000000);
        for (const MCMsgPtr& m : model->messageHistory()) {
            m->setPeerBuddy(buddy);
        }
        chat->presenter->conversationData()->reloadWithMessages(model->messageHistory());
        chat->table->reloadData();
        QApplication::processEvents();
        return chat;
    }
};

void BM_ConversationScrollStep(benchmark::State& state) {
    World world(int(state.range(0)));
    auto chat = world.open();
    platform::ui::TableView* table = chat->table;
    const int maxY = std::max(0, table->contentHeight() - table->viewport()->height());
    int y = 0;
    QPixmap canvas(table->viewport()->size());
    for (auto _ : state) {
        y += 120; // one wheel step
        if (y > maxY) {
            y = 0;
        }
        table->setContentOffset(QPoint(0, y), false);
        // The rows in sight are drawn, as the screen would show them.
        table->viewport()->render(&canvas);
    }
    state.counters["rows"] = double(chat->presenter->rowCount());
}
BENCHMARK(BM_ConversationScrollStep)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Resident memory in MiB.
double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

// One wheel step and the drawing of what is then in sight, followed by what the screen's event loop does
// next: it deletes the row contents that the step replaced (a reused cell that changes kind drops its
// old content with deleteLater). Without that, every replaced content stayed alive and counted.
void scrollStepOfScreen(platform::ui::TableView* table, int y, QPixmap& canvas) {
    table->setContentOffset(QPoint(0, y), false);
    table->viewport()->render(&canvas);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Argument 0: text rows, 1: photo rows.
void BM_MediaChatScrollStep(benchmark::State& state) {
    World world(200, state.range(0) == 1);
    const double before = residentMiB();
    auto chat = world.open();
    platform::ui::TableView* table = chat->table;
    const int maxY = std::max(0, table->contentHeight() - table->viewport()->height());
    QPixmap canvas(table->viewport()->size());
    // Every row is shown once before the steps are timed: the memory counts all of them.
    for (int y = 0; y <= maxY; y += 120) {
        scrollStepOfScreen(table, y, canvas);
    }
    state.counters["shown_rows_mib"] = residentMiB() - before;
    state.counters["resident_mib"] = residentMiB();

    int y = 0;
    for (auto _ : state) {
        y += 120;
        if (y > maxY) {
            y = 0;
        }
        scrollStepOfScreen(table, y, canvas);
    }
    state.counters["rows"] = double(chat->presenter->rowCount());
}
// A fixed count: one run, so the memory is that of one chat.
BENCHMARK(BM_MediaChatScrollStep)
    ->ArgName("photos")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2000);

void BM_ConversationLayoutOfAllRows(benchmark::State& state) {
    World world(int(state.range(0)));
    for (auto _ : state) {
        auto chat = world.open();
        benchmark::DoNotOptimize(chat->table->contentHeight());
        state.PauseTiming();
        chat.reset();
        ConversationModelCollection::resetForTesting();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationLayoutOfAllRows)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QApplication>(argc, argv);
}
