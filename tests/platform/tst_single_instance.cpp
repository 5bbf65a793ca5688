// One desktop program per store, with the second start's request carried to
// the first over the local socket. The "other program" is a second claim made
// on a thread of this test, since both sides only meet through the lock file
// and the socket.

#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using corvane::platform::SingleInstance;
using Claim = SingleInstance::Claim;

namespace {

// A later start, on its own thread while this one answers.
SingleInstance::Outcome secondStart(const QString& store, bool bringForward, std::chrono::milliseconds wait)
{
    QFuture<SingleInstance::Outcome> claimed = QtConcurrent::run([store, bringForward, wait] {
        SingleInstance later(store);
        return later.claim(bringForward, wait);
    });
    if (!QTest::qWaitFor([&] { return claimed.isFinished(); }, 20000))
        qFatal("the second start never returned");
    return claimed.result();
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsOverToTheFirst_data()
    {
        QTest::addColumn<bool>("bringForward");
        QTest::addColumn<int>("requests");
        QTest::newRow("a plain start brings the window forward") << true << 1;
        QTest::newRow("a hidden start only learns that it runs") << false << 0;
    }
    void secondStartHandsOverToTheFirst()
    {
        QFETCH(bool, bringForward);
        QFETCH(int, requests);
        QTemporaryDir home;
        const QString store = home.path() + QStringLiteral("/store");
        SingleInstance first(store);
        const SingleInstance::Outcome mine = first.claim(true);
        QCOMPARE(mine.claim, Claim::first);
        QVERIFY2(mine.error.isEmpty(), qPrintable(mine.error));
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);

        const SingleInstance::Outcome second = secondStart(store, bringForward, std::chrono::seconds(10));
        QCOMPARE(second.claim, Claim::handedOver);
        QCOMPARE(second.holderPid, qint64(::getpid()));
        QCOMPARE(forward.size(), requests);

        // And again: the first goes on answering.
        QCOMPARE(secondStart(store, bringForward, std::chrono::seconds(10)).claim, Claim::handedOver);
        QCOMPARE(forward.size(), 2 * requests);
    }

    // Programs on different stores (tests run several at once) never meet,
    // even with folders that differ only after a common beginning.
    void differentStoresDoNotInterfere()
    {
        QTemporaryDir home;
        SingleInstance a(home.path() + QStringLiteral("/a"));
        SingleInstance ab(home.path() + QStringLiteral("/ab"));
        QCOMPARE(a.claim(true).claim, Claim::first);
        QCOMPARE(ab.claim(true).claim, Claim::first);
        QVERIFY(SingleInstance::socketName(home.path() + QStringLiteral("/a"))
                != SingleInstance::socketName(home.path() + QStringLiteral("/ab")));
        // The same folder written another way is the same store.
        QCOMPARE(SingleInstance::socketName(home.path() + QStringLiteral("/a")),
                 SingleInstance::socketName(home.path() + QStringLiteral("/b/../a/")));
    }

    // A killed program leaves its socket file behind; the lock went with the
    // process, so the next start takes over and serves on the same name.
    void aDeadProgramsSocketIsTakenOver()
    {
        QTemporaryDir home;
        const QString store = home.path() + QStringLiteral("/store");
        QDir().mkpath(store);
        const QString name = SingleInstance::socketName(store);
        const QByteArray path = QFile::encodeName(QDir::isAbsolutePath(name) ? name : QDir::tempPath() + u'/' + name);
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(stale, 1) == 0);
        // Closed without removing the file, as a killed process leaves it.
        ::close(stale);
        auto removeLeftover = qScopeGuard([&] { QFile::remove(QFile::decodeName(path)); });
        QVERIFY(QFile::exists(QFile::decodeName(path)));
        SingleInstance first(store);
        const SingleInstance::Outcome mine = first.claim(true);
        QCOMPARE(mine.claim, Claim::first);
        QVERIFY2(mine.error.isEmpty(), qPrintable(mine.error));
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        QCOMPARE(secondStart(store, true, std::chrono::seconds(10)).claim, Claim::handedOver);
        QCOMPARE(forward.size(), 1);
    }

    // A holder that never answers: the later start gives up after its wait
    // and says so, instead of opening a second window on the same store.
    void aHolderThatDoesNotAnswerIsReported()
    {
        QTemporaryDir home;
        const QString store = home.path() + QStringLiteral("/store");
        QDir().mkpath(store);
        const int held = ::open(QFile::encodeName(SingleInstance::lockPath(store)).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(held >= 0);
        QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);
        QVERIFY(::write(held, "4242\n", 5) == 5);

        const SingleInstance::Outcome outcome = secondStart(store, true, std::chrono::milliseconds(700));
        QCOMPARE(outcome.claim, Claim::unanswered);
        QCOMPARE(outcome.holderPid, qint64(4242));
        QVERIFY(!outcome.error.isEmpty());
        // A hidden start does not ask, so it does not wait either.
        QCOMPARE(secondStart(store, false, std::chrono::milliseconds(700)).claim, Claim::handedOver);

        ::close(held);
        // Once the holder is gone the store is free.
        SingleInstance next(store);
        QCOMPARE(next.claim(true).claim, Claim::first);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)

#include "tst_single_instance.moc"
