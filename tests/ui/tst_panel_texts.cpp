/*
 * Checks the functions that turn jobs, tasks and application state into the words, colours and
 * icon names of the panels and the dashboard, and those that work out a changed job from a
 * direction or folder choice. The tests build a value, call a function and compare the result,
 * with no window opened. Where a duration depends on the present, the time is passed in, so
 * results do not depend on the clock. The tests share a job builder and a fixed start time, and
 * the table tests run once per row.
 */
#include "ui/dashboard/DashboardQuestions.h"
#include "ui/dashboard/FrameTexts.h"
#include "ui/panels/PanelTexts.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/LongText.h"

#include <QTest>

using namespace corvane;

namespace {

// The reversed flag is set without exchanging the paths, so a caller who wants a consistent
// reversed job passes them already exchanged. The id and name are fixed, and fields not set here
// keep the defaults of SyncJobData.
SyncJob job(SyncDirection direction, bool reversed, QString source = QStringLiteral("/src"),
            QString target = QStringLiteral("/dst"))
{
    SyncJobData data;
    data.id = 1;
    data.name = QStringLiteral("Job");
    data.sourcePath = source;
    data.targetPath = target;
    data.direction = direction;
    data.isReversedUi = reversed;
    return SyncJob(data);
}

// Chosen so that formatting mistakes show: 7 minutes and 9 seconds need a leading zero, and day 5
// of month 3 tells day-first from month-first.
const QDateTime start(QDate(2026, 3, 5), QTime(14, 7, 9));

}  // namespace

// The class has no fields, so the tests do not depend on one another and can be run alone or in
// another order.
class TestPanelTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Several rows carry two tags, or a tag that contains another one's word. They fix which rule
    // wins, so changing the order of the tests in consoleLineColour can fail here even if each
    // rule still works alone.
    void lineColours_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QRgb>("colour");
        // The time stands before the tag, so the tag has to be found inside the line and not just
        // at its start.
        QTest::newRow("copy ok") << "[12:00:00] [COPY - OK] a.txt" << theme::success;
        // Must be green although a plain [DELETE] is a warning, so the outcome counts for more
        // than the action.
        QTest::newRow("delete ok before delete") << "[DELETE - OK] a.txt" << theme::success;
        QTest::newRow("success") << "[SUCCESS] listo" << theme::success;
        QTest::newRow("locked") << "[SKIP - File Locked] a.txt" << theme::error;
        // Both tags are present, and the error colour has to win over the one for [CONNECT].
        QTest::newRow("error before connect") << "[ERROR] [CONNECT] x" << theme::error;
        QTest::newRow("fatal") << "[FATAL] x" << theme::error;
        QTest::newRow("connect") << "[CONNECT] Origen: /a" << theme::primary;
        QTest::newRow("start") << "[START] x" << theme::primary;
        QTest::newRow("delete alone") << "[DELETE] a.txt" << theme::warning;
        // A phase tag without an outcome matches no rule and falls through to the neutral colour.
        QTest::newRow("neutral") << "[SYNC] Iniciando fase física" << theme::neutral;
        // The program's own phase-tagged outcomes.
        QTest::newRow("analyze error") << "[ANALYZE - ERROR] Fallo al mapear directorios: x" << theme::error;
        QTest::newRow("sync fatal") << "[SYNC - FATAL] Error crítico en el stream: x" << theme::error;
        QTest::newRow("automation error") << "[AUTOMATION - ERROR] x" << theme::error;
        // ERROR follows a space here and not " - " as in the rows above, so looking for " - ERROR"
        // alone would miss it.
        QTest::newRow("run error") << "[AUTO-RUN ERROR] x" << theme::error;
        QTest::newRow("analyze ok") << "[ANALYZE - OK] Análisis consultivo completado." << theme::success;
        QTest::newRow("phase success") << "[REAL-TIME - SUCCESS] x" << theme::success;
        // The table's own tests come first: a locked skip that also says OK stays red.
        QTest::newRow("table first") << "[SKIP - File Locked] [SYNC - OK]" << theme::error;
        // A plain [DELETE] is settled before the phase's outcome is looked at, so the line stays a
        // warning, where a line with just a phase OK is green.
        QTest::newRow("delete tag before phase ok") << "[DELETE] [SYNC - OK]" << theme::warning;
    }
    void lineColours()
    {
        QFETCH(QString, line);
        QFETCH(QRgb, colour);
        // fromRgba keeps the alpha byte of the theme value, which the QColor constructor taking a
        // QRgb would ignore.
        QCOMPARE(panels::consoleLineColour(line), QColor::fromRgba(colour));
    }

    // The rows fix the order of the states: analysing comes before everything, then not syncing,
    // then paused, then the running transfer.
    void consoleStatusText_data()
    {
        QTest::addColumn<bool>("analyzing");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("activeFile");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("analysing wins") << true << true << true << "a" << 0.0
                                        << "Discovery: Analizando marcas de tiempo y metadatos...";
        // Paused is set but no run is active, so it has no effect: a pause counts only while
        // syncing.
        QTest::newRow("idle") << false << false << true << "a" << 0.0
                              << "Consola del Sistema Lista. Esperando comandos...";
        // The name is cut at a backslash whatever platform the test runs on, and the speed of 1.0
        // is left out while paused.
        QTest::newRow("paused") << false << true << true << "dir\\sub\\foto.jpg" << 1.0
                                << "Copia Atómica: [PAUSADO] - foto.jpg";
        QTest::newRow("empty file, no speed") << false << true << false << "" << 0.0
                                              << "Copia Atómica: Transfiriendo [] - 0.00 MB/s";
        // The speed is in bytes per second and a MB is 1024 * 1024 bytes: 13107200 gives 12.50.
        // Dividing by a million would show 13.11.
        QTest::newRow("speed two decimals") << false << true << false << "a/b/c.bin" << 12.5 * 1024 * 1024
                                            << "Copia Atómica: Transfiriendo [c.bin] - 12.50 MB/s";
        // The active file can also hold a status text. It has no separator, so it is shown whole.
        QTest::newRow("status text whole") << false << true << false << "Preparando directorios..." << 0.0
                                           << "Copia Atómica: Transfiriendo [Preparando directorios...] - 0.00 MB/s";
        // The part after the last "/" is empty here, so the name before it has to be used instead
        // of showing empty brackets.
        QTest::newRow("trailing separator") << false << true << false << "a/carpeta/" << 0.0
                                            << "Copia Atómica: Transfiriendo [carpeta] - 0.00 MB/s";
    }
    void consoleStatusText()
    {
        QFETCH(bool, analyzing);
        QFETCH(bool, syncing);
        QFETCH(bool, paused);
        QFETCH(QString, activeFile);
        QFETCH(double, speed);
        QFETCH(QString, text);
        SyncAppState state;
        state.isAnalyzing = analyzing;
        state.isSyncing = syncing;
        state.isPaused = paused;
        state.activeFile = activeFile;
        state.currentSpeed = speed;
        QCOMPARE(panels::consoleStatusText(state), text);
    }

    // Long texts are broken for tooltips without losing or splitting a
    // character, preferably after a blank or a separator.
    void wrappedLongTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("firstLine");
        // 8 + 12 + 1 = 21 characters. Five of them make 105 and fit within 110, while a sixth
        // would reach 126.
        const QString folder = QStringLiteral("carpeta_") + QStringLiteral("x").repeated(12) + QLatin1Char('/');
        QTest::newRow("path") << folder.repeated(20) << folder.repeated(5);  // 105 characters: breaks after a '/'
        // With no blank or separator to break at, the text is cut at the limit itself: 110, 110
        // and 30 characters.
        QTest::newRow("no break") << QStringLiteral("y").repeated(250) << QStringLiteral("y").repeated(110);
        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x81");  // two UTF-16 units
        // The first emoji takes positions 110 and 111, so a cut at 110 would split it. The line
        // has to end one unit early, after the 109 letters.
        QTest::newRow("surrogate at the cut") << QStringLiteral("z").repeated(109) + emoji.repeated(5)
                                              << QStringLiteral("z").repeated(109);
        QTest::newRow("short") << QStringLiteral("Fallo") << QStringLiteral("Fallo");
    }
    void wrappedLongTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, firstLine);
        // None of the texts contains a line break, so every break found here was put in by
        // wrapped().
        const QStringList lines = longText::wrapped(text, 110).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), firstLine);
        // Joining the lines with nothing between them must give the text back. A break is
        // therefore added to the text and does not replace the blank or separator it follows.
        QCOMPARE(lines.join(QString()), text);
        for (const QString& line : lines) {
            QVERIFY(line.size() <= 110);
            // A line ending in a high surrogate would have its other half on the next line. The
            // empty check comes first because back() must not be called on an empty string.
            QVERIFY(!line.isEmpty() && !line.back().isHighSurrogate());
        }
    }

    // A title that fits is returned unchanged. A longer one comes back with exactly the allowed
    // length, and the ellipsis counts towards it, so at most 79 of the 80 characters are from the
    // title.
    void elidedTitles()
    {
        QCOMPARE(longText::elidedTitle(QStringLiteral("Propiedades: Uno"), 80), QStringLiteral("Propiedades: Uno"));
        const QString title = longText::elidedTitle(QStringLiteral("W").repeated(10000), 80);
        QCOMPARE(title.size(), 80);
        QVERIFY(title.endsWith(QChar(0x2026)));
    }

    void progressHasOneDecimal()
    {
        QCOMPARE(panels::progressText(0.0), QStringLiteral("Progreso: 0.0%"));
        QCOMPARE(panels::progressText(42), QStringLiteral("Progreso: 42.0%"));
        // The value is rounded and not cut off, so 99.96 already reads 100.0 before the work is
        // complete.
        QCOMPARE(panels::progressText(99.96), QStringLiteral("Progreso: 100.0%"));
    }

    // Larger units appear once they are reached, and the smaller ones after them are kept even at
    // zero: 3600 is "1h 0m 0s", not "1h". 3725 is 3600 + 2 * 60 + 5, so "1h 2m 5s".
    void durations_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("45s") << 45 << "45s";
        QTest::newRow("59s") << 59 << "59s";
        QTest::newRow("60s") << 60 << "1m 0s";
        QTest::newRow("125s") << 125 << "2m 5s";
        QTest::newRow("3600s") << 3600 << "1h 0m 0s";
        QTest::newRow("3725s") << 3725 << "1h 2m 5s";
        QTest::newRow("3780s") << 3780 << "1h 3m 0s";
    }
    void durations()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // The invalid "now" shows that it plays no part once there is an end: using it would not
        // give the expected text.
        QCOMPARE(panels::formatDuration(start, start.addSecs(seconds), QDateTime()), text);
        // Without an end, "now" stands for it: a phase still running.
        QCOMPARE(panels::formatDuration(start, std::nullopt, start.addSecs(seconds)), text);
    }

    void missingTimes()
    {
        // Without a start there is no duration, even though an end is given.
        QCOMPARE(panels::formatDuration(std::nullopt, start, start), QStringLiteral("--"));
        QCOMPARE(panels::clockText(std::nullopt), QStringLiteral("--:--:--"));
        QCOMPARE(panels::phaseText(std::nullopt, std::nullopt, start), QStringLiteral("--:--:-- - --:--:-- (--)"));
        // 61 seconds after 14:07:09 is 14:08:10. "Now" equals the start here, so using it in place
        // of the end would give 0s.
        QCOMPARE(panels::phaseText(start, start.addSecs(61), start),
                 QStringLiteral("14:07:09 - 14:08:10 (1m 1s)"));
        // A phase still running shows dashes for its end, but its duration counts up to the "now"
        // passed in.
        QCOMPARE(panels::phaseText(start, std::nullopt, start.addSecs(5)), QStringLiteral("14:07:09 - --:--:-- (5s)"));
    }

    // The three rules form a ring, so repeated taps reach each of them and return to the first. A
    // rule added to the enum has to be fitted into this ring and given its own notice.
    void threeConflictRuleTapsComeBack()
    {
        const ConflictRule first = ConflictRule::compareTimestamp;
        const ConflictRule second = panels::nextConflictRule(first);
        const ConflictRule third = panels::nextConflictRule(second);
        QCOMPARE(second, ConflictRule::skipIfExists);
        QCOMPARE(third, ConflictRule::overwriteAlways);
        QCOMPARE(panels::nextConflictRule(third), first);
        QCOMPARE(panels::conflictRuleNotice(second), QStringLiteral("Regla de conflicto cambiada a: Omitir existentes"));
        QCOMPARE(panels::conflictRuleNotice(third), QStringLiteral("Regla de conflicto cambiada a: Sobreescribir Siempre"));
        QCOMPARE(panels::conflictRuleNotice(first), QStringLiteral("Regla de conflicto cambiada a: Mantener Más Reciente"));
    }

    void incidentReasons()
    {
        // With no error message set, the reason is derived from the task's action: a copy is
        // reported as a locked file, a conflict as edits on both sides.
        SyncTask locked;
        locked.action = SyncAction::copyToTarget;
        QCOMPARE(panels::incidentReason(locked),
                 QStringLiteral("Archivo bloqueado o en uso exclusivo por otro proceso."));
        SyncTask conflict;
        conflict.action = SyncAction::conflict;
        QCOMPARE(panels::incidentReason(conflict),
                 QStringLiteral("Edición independiente paralela en ambos lados (Colisión)"));
        // Setting a message on the same conflict changes the answer, so a recorded message goes
        // before the reason derived from the action.
        conflict.errorMessage = QStringLiteral("Permiso denegado");
        QCOMPARE(panels::incidentReason(conflict), QStringLiteral("Permiso denegado"));
    }

    void headerSubtitle()
    {
        SyncJob oneWay = job(SyncDirection::oneWay, false);
        QCOMPARE(dashboard::headerSubtitle(oneWay), QStringLiteral("Copia Unidireccional - Sin sincronizaciones previas"));
        // The same job with a last run added, so only the second half of the subtitle may change.
        // The date is shown day first and without a year: 05/03.
        oneWay = oneWay.copyWith({.lastSyncTime = OptionalField<std::optional<QDateTime>>(start)});
        QCOMPARE(dashboard::headerSubtitle(oneWay),
                 QStringLiteral("Copia Unidireccional - Última sincronización: 05/03 14:07:09"));
        QCOMPARE(dashboard::headerSubtitle(job(SyncDirection::biDirectional, false)),
                 QStringLiteral("Sincronización Bidireccional - Sin sincronizaciones previas"));
    }

    // The colours are written out as 0xAARRGGBB values, fully opaque, and not taken from the
    // theme's names, so a changed status colour shows up here even if the names stay the same.
    void jobStatusTable()
    {
        QCOMPARE(dashboard::jobStatusLabel(JobStatus::syncing), QStringLiteral("Sincronizando"));
        QCOMPARE(dashboard::jobStatusColour(JobStatus::syncing), QColor::fromRgba(0xFFFFD600));
        QCOMPARE(dashboard::jobStatusLabel(JobStatus::synced), QStringLiteral("Al día"));
        QCOMPARE(dashboard::jobStatusColour(JobStatus::synced), QColor::fromRgba(0xFF00E676));
        QCOMPARE(dashboard::jobStatusLabel(JobStatus::error), QStringLiteral("Fallo"));
        QCOMPARE(dashboard::jobStatusColour(JobStatus::error), QColor::fromRgba(0xFFFF1744));
        QCOMPARE(dashboard::jobStatusLabel(JobStatus::idle), QStringLiteral("Idle"));
        QCOMPARE(dashboard::jobStatusColour(JobStatus::idle), QColor::fromRgba(0xFF90A4AE));
    }

    // Card A shows the source of a normal job and the target of a reversed one. With the same job
    // paths, /src therefore moves from card A to card B when the flag is set, and the sending text
    // moves with it.
    void folderCards_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QString>("pathA");
        QTest::addColumn<QString>("statusA");
        QTest::addColumn<QString>("pathB");
        QTest::addColumn<QString>("statusB");
        QTest::newRow("A to B") << false << "/src" << "Estatus: Origen enviando a B" << "/dst"
                                << "Estatus: Recibiendo datos de A";
        QTest::newRow("B to A") << true << "/dst" << "Estatus: Recibiendo datos de B" << "/src"
                                << "Estatus: Origen enviando a A";
    }
    void folderCards()
    {
        QFETCH(bool, reversed);
        const SyncJob j = job(SyncDirection::oneWay, reversed);
        // QTEST compares the value with the column of that name in the current row, which saves a
        // QFETCH for each expected text.
        QTEST(dashboard::folderCardPath(j, dashboard::FolderCardSide::a), "pathA");
        QTEST(dashboard::folderCardStatus(j, dashboard::FolderCardSide::a), "statusA");
        QTEST(dashboard::folderCardPath(j, dashboard::FolderCardSide::b), "pathB");
        QTEST(dashboard::folderCardStatus(j, dashboard::FolderCardSide::b), "statusB");
    }

    // Card A shows /a and card B /b in every row, before and after: the
    // cards keep their folders, only which one sends changes.
    void directionChoices_data()
    {
        QTest::addColumn<SyncDirection>("direction");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<dashboard::DirectionChoice>("choice");
        QTest::addColumn<QString>("source");
        QTest::addColumn<SyncDirection>("newDirection");
        QTest::addColumn<bool>("newReversed");
        // True in exactly the rows where the source after the choice differs from the source
        // before it. A change of direction alone does not count as an exchange.
        QTest::addColumn<bool>("exchanges");
        QTest::addColumn<QString>("icon");
        using C = dashboard::DirectionChoice;
        const auto one = SyncDirection::oneWay;
        const auto two = SyncDirection::biDirectional;
        const QString a = QStringLiteral("/a");
        const QString b = QStringLiteral("/b");
        const QString right = QStringLiteral("arrow-right");
        const QString left = QStringLiteral("arrow-left");
        const QString both = QStringLiteral("two-way");
        // Before, /a sends to /b. Choosing B to A makes /b the source and /a the target and sets
        // the reversed flag, so the paths and the flag change together.
        QTest::newRow("A→B to B→A") << one << false << C::bToA << b << one << true << true << left;
        // Going two-way keeps the present sender as the source, so nothing is exchanged and the
        // flag stays as it was.
        QTest::newRow("A→B to two-way") << one << false << C::twoWay << a << two << false << false << both;
        QTest::newRow("A→B again") << one << false << C::aToB << a << one << false << false << right;
        QTest::newRow("B→A to A→B") << one << true << C::aToB << a << one << false << true << right;
        QTest::newRow("B→A to two-way") << one << true << C::twoWay << b << two << true << false << both;
        // A already sends in this two-way job, so only the direction changes. The next row picks
        // the other side and does exchange the folders.
        QTest::newRow("two-way to A→B") << two << false << C::aToB << a << one << false << false << right;
        QTest::newRow("two-way to B→A") << two << false << C::bToA << b << one << true << true << left;
        // A two-way job can be reversed as well. Here /b is the source, so choosing A to B has to
        // exchange the folders and clear the flag.
        QTest::newRow("two-way sent by B to A→B") << two << true << C::aToB << a << one << false << true << right;
        QTest::newRow("two-way sent by B to B→A") << two << true << C::bToA << b << one << true << false << left;
    }

    void directionChoices()
    {
        QFETCH(SyncDirection, direction);
        QFETCH(bool, reversed);
        QFETCH(dashboard::DirectionChoice, choice);
        QFETCH(QString, source);
        // job() does not exchange paths by itself, so the reversed job gets them the other way
        // round. Card A then stands for /a in both cases.
        const SyncJob before = reversed ? job(direction, true, QStringLiteral("/b"), QStringLiteral("/a"))
                                        : job(direction, false, QStringLiteral("/a"), QStringLiteral("/b"));
        QCOMPARE(dashboard::folderCardPath(before, dashboard::FolderCardSide::a), QStringLiteral("/a"));

        const SyncJob after = dashboard::withDirectionChoice(before, choice);
        QCOMPARE(after.sourcePath(), source);
        // The target has to be the other folder of the pair, so a choice can neither lose a folder
        // nor use one twice.
        QCOMPARE(after.targetPath(), source == QLatin1String("/a") ? QStringLiteral("/b") : QStringLiteral("/a"));
        QTEST(after.direction(), "newDirection");
        QTEST(after.isReversedUi(), "newReversed");
        QTEST(dashboard::exchangesFolders(before, choice), "exchanges");
        QTEST(dashboard::directionIconName(after), "icon");
        // Reading the choice back from the changed job must give the one just made, so the two
        // functions have to stay each other's inverse.
        QCOMPARE(dashboard::directionChoiceOf(after), choice);
        QCOMPARE(dashboard::folderCardPath(after, dashboard::FolderCardSide::a), QStringLiteral("/a"));
        QCOMPARE(dashboard::folderCardPath(after, dashboard::FolderCardSide::b), QStringLiteral("/b"));
        // Nothing but the direction fields changes.
        QCOMPARE(after.copyWith({.sourcePath = before.sourcePath(), .targetPath = before.targetPath(),
                                 .direction = before.direction(), .isReversedUi = before.isReversedUi()}),
                 before);
    }

    // The question names the folders as they will be, and says that the new
    // target loses what the new source lacks only when deletions are copied.
    void exchangeQuestionSaysWhatTheNextRunDoes_data()
    {
        QTest::addColumn<bool>("propagateDeletions");
        QTest::addColumn<QString>("text");
        QTest::newRow("deletions copied")
            << true
            << QStringLiteral("Origen: /b\nDestino: /a\n\nLa próxima sincronización copiará a /a lo que tenga /b y "
                              "se borrarán de /a los archivos que /b no tenga.");
        QTest::newRow("deletions kept")
            << false << QStringLiteral("Origen: /b\nDestino: /a\n\nLa próxima sincronización copiará a /a lo que tenga /b.");
    }

    void exchangeQuestionSaysWhatTheNextRunDoes()
    {
        QFETCH(bool, propagateDeletions);
        // The job still copies /a to /b when the question is put; the deletion setting is all that
        // differs between the rows.
        const SyncJob aToB = job(SyncDirection::oneWay, false, QStringLiteral("/a"), QStringLiteral("/b"))
                                 .copyWith({.propagateDeletions = propagateDeletions});
        // The question is worked out from the unchanged job and the choice. It already names /b as
        // the source and /a as the target, while aToB itself stays as it was.
        const Confirmation question = dashboard::exchangeQuestion(aToB, dashboard::DirectionChoice::bToA);
        QCOMPARE(question.title, QStringLiteral("¿Intercambiar origen y destino de \"Job\"?"));
        QTEST(question.text, "text");
        QCOMPARE(question.confirmLabel, QStringLiteral("Intercambiar"));
    }

    void pickedFolderReplacesTheCardsPath()
    {
        // job() keeps /src as the source even with the flag set, so card A stands for the target,
        // /dst.
        const SyncJob reversed = job(SyncDirection::oneWay, true);
        // The folder is written to the path that the card shows at the time. On this reversed job
        // card A is the target, so writing to the source because the card is called A would
        // replace the wrong folder.
        const SyncJob pickedA = dashboard::withCardFolder(reversed, dashboard::FolderCardSide::a, QStringLiteral("/new"));
        QCOMPARE(pickedA.targetPath(), QStringLiteral("/new"));
        QCOMPARE(pickedA.sourcePath(), QStringLiteral("/src"));
        QCOMPARE(dashboard::folderCardPath(pickedA, dashboard::FolderCardSide::a), QStringLiteral("/new"));
        QCOMPARE(dashboard::folderCardPath(pickedA, dashboard::FolderCardSide::b), QStringLiteral("/src"));
        // On a job that is not reversed, card B is the target, so the same path field changes
        // through the other card.
        const SyncJob pickedB = dashboard::withCardFolder(job(SyncDirection::oneWay, false),
                                                          dashboard::FolderCardSide::b, QStringLiteral("/new"));
        QCOMPARE(pickedB.targetPath(), QStringLiteral("/new"));
        QCOMPARE(pickedB.sourcePath(), QStringLiteral("/src"));
    }

    void windowCentresOnTheDisplay()
    {
        // Across, (2560 - 1280) / 2 = 640 is added to the display's left edge at 1920; down, (1400
        // - 800) / 2 = 300. Leaving out the edge would put the window on another display.
        QCOMPARE(centredPosition(QSize(1280, 800), QRect(1920, 0, 2560, 1400)), QPoint(1920 + 640, 300));
        // The top edge counts too: 40 + (1040 - 800) / 2 = 160, and (1920 - 1280) / 2 = 320
        // across.
        QCOMPARE(centredPosition(QSize(1280, 800), QRect(0, 40, 1920, 1040)), QPoint(320, 160));
    }
};

// Starts a QCoreApplication without a GUI, which is enough for texts, colours and rectangles and
// needs no display. A test that creates a widget cannot be added here without changing this macro.
QTEST_GUILESS_MAIN(TestPanelTexts)
#include "tst_panel_texts.moc"
