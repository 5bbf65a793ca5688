// The channels between the copy workers and the engine: replies handled on
// the sending threads, and calls carried back to the coordinating thread.

#include "engine/PostedCalls.h"
#include "engine/ReplyPort.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

QVariantMap numbered(int sender, int sequence)
{
    return {{QStringLiteral("sender"), sender}, {QStringLiteral("sequence"), sequence}};
}

// Senders on threads of their own, started together.
class Senders {
public:
    Senders(const MessagePort& port, int senders, int messagesEach)
    {
        for (int s = 0; s < senders; ++s) {
            m_threads.emplace_back(QThread::create([this, port, s, messagesEach] {
                while (!m_go.load())
                    QThread::yieldCurrentThread();
                for (int i = 0; i < messagesEach; ++i)
                    port.send(numbered(s, i));
            }));
            m_threads.back()->start();
        }
    }
    void go() { m_go = true; }
    bool waitAll()
    {
        for (const auto& thread : m_threads)
            if (!thread->wait(30000))
                return false;
        return true;
    }

private:
    std::atomic<bool> m_go{false};
    std::vector<std::unique_ptr<QThread>> m_threads;
};

}  // namespace

class WorkerMessagingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repliesAreHandledOnceInOrderOneAtATime_data();
    void repliesAreHandledOnceInOrderOneAtATime();
    void aClosedReplyPortHandlesNothingMore();
    void postedCallsRunOnTheOwnerThreadInOrder();
    void figuresOnlyCallsFoldIntoTheLastOfTheirRun_data();
    void figuresOnlyCallsFoldIntoTheLastOfTheirRun();
};

void WorkerMessagingTest::repliesAreHandledOnceInOrderOneAtATime_data()
{
    QTest::addColumn<bool>("listenFirst");
    QTest::newRow("listening before the senders start") << true;
    QTest::newRow("senders start before anyone listens") << false;
}

void WorkerMessagingTest::repliesAreHandledOnceInOrderOneAtATime()
{
    QFETCH(bool, listenFirst);
    constexpr int senders = 4;
    constexpr int messagesEach = 20000;

    ReplyPort replies;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Written only inside the handler, which is never entered twice at once.
    std::vector<int> nextExpected(senders, 0);
    int outOfOrder = 0;
    int handled = 0;
    const auto handler = [&](const QVariant& message) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        const QVariantMap map = message.toMap();
        const int sender = map.value(QStringLiteral("sender")).toInt();
        const int sequence = map.value(QStringLiteral("sequence")).toInt();
        if (sequence != nextExpected[sender])
            ++outOfOrder;
        nextExpected[sender] = sequence + 1;
        ++handled;
        inside.fetch_sub(1);
    };

    Senders threads(replies.port(), senders, messagesEach);
    if (listenFirst)
        replies.listen(handler);
    threads.go();
    if (!listenFirst) {
        QTest::qWait(5);  // some messages queue up unhandled
        replies.listen(handler);
    }
    QVERIFY(threads.waitAll());
    // Nothing is stranded: every send has returned, so every message has
    // been handled by then, on some thread.
    QCOMPARE(handled, senders * messagesEach);
    QCOMPARE(outOfOrder, 0);
    QVERIFY(!overlapped);
    QVERIFY(!replies.port().hasMessages());
}

void WorkerMessagingTest::aClosedReplyPortHandlesNothingMore()
{
    ReplyPort replies;
    std::atomic<int> handled{0};
    std::atomic<bool> afterClose{false};
    std::atomic<bool> closed{false};
    replies.listen([&](const QVariant&) {
        ++handled;
        if (closed.load())
            afterClose = true;
        QThread::usleep(50);  // a handler under way while close() is called
    });

    Senders threads(replies.port(), 3, 5000);
    threads.go();
    QTRY_VERIFY(handled.load() > 100);
    replies.close();
    closed = true;
    QVERIFY(threads.waitAll());
    QVERIFY(!afterClose);
    QVERIFY(handled.load() < 15000);
    QVERIFY(!replies.port().send(numbered(0, 0)));
}

void WorkerMessagingTest::postedCallsRunOnTheOwnerThreadInOrder()
{
    PostedCalls calls(std::chrono::milliseconds(5));
    std::vector<int> order;
    bool allOnOwner = true;
    QThread* const owner = QThread::currentThread();
    std::unique_ptr<QThread> poster(QThread::create([&] {
        for (int i = 0; i < 1000; ++i)
            calls.post([&, i] {
                order.push_back(i);
                allOnOwner = allOnOwner && QThread::currentThread() == owner;
            });
    }));
    poster->start();
    QVERIFY(poster->wait(10000));
    QVERIFY(order.empty());  // nothing runs outside the owner's event loop
    QTRY_COMPARE(order.size(), size_t(1000));
    QVERIFY(allOnOwner);
    QVERIFY(std::is_sorted(order.begin(), order.end()));

    // flush() runs what waits, at once.
    calls.post([&] { order.push_back(1000); });
    calls.flush();
    QCOMPARE(order.size(), size_t(1001));
}

void WorkerMessagingTest::figuresOnlyCallsFoldIntoTheLastOfTheirRun_data()
{
    // "L" a call with a line (always runs), "f" a figures-only call: its
    // number runs only when no other figures-only call follows it directly.
    QTest::addColumn<QString>("posted");
    QTest::addColumn<QString>("run");

    QTest::newRow("a run of figures between lines") << QStringLiteral("L0 f1 f2 f3 L4") << QStringLiteral("L0 f3 L4");
    QTest::newRow("every line, in order") << QStringLiteral("L0 L1 L2") << QStringLiteral("L0 L1 L2");
    QTest::newRow("figures never jump a line") << QStringLiteral("f0 L1 f2 L3 f4 f5")
                                               << QStringLiteral("f0 L1 f2 L3 f5");
    QTest::newRow("figures only") << QStringLiteral("f0 f1 f2") << QStringLiteral("f2");
}

void WorkerMessagingTest::figuresOnlyCallsFoldIntoTheLastOfTheirRun()
{
    QFETCH(QString, posted);
    QFETCH(QString, run);

    PostedCalls calls(std::chrono::milliseconds(5));
    QStringList ran;
    for (const QString& call : posted.split(QLatin1Char(' ')))
        calls.post([&ran, call] { ran.append(call); }, call.startsWith(QLatin1Char('f')));
    QTRY_COMPARE(ran.join(QLatin1Char(' ')), run);

    // A flush ends a run: the figures posted after it run too.
    calls.post([&ran] { ran.append(QStringLiteral("f9")); }, true);
    calls.flush();
    QCOMPARE(ran.last(), QStringLiteral("f9"));
}

QTEST_GUILESS_MAIN(WorkerMessagingTest)
#include "tst_worker_messaging.moc"
