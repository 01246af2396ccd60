// Checks the shipped game data: the dictionary and the task list must be in
// the list-file format the game writes (Windows-1251 capitals, CR LF after
// every line), and every task must leave the player and the computer enough
// dictionary words to compose.
#include <QtTest>

#include "game/Rules.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct ListCheck {
    std::vector<std::string> words;
    std::vector<std::string> problems;  // empty when the file is well formed
};

bool isCapital(unsigned char c) { return c >= 0xC0 && c <= 0xDF; }  // А..Я

// Splits raw file bytes into lines and records every departure from the
// format: a byte outside А..Я, a line end other than CR LF, a missing final
// CR LF, an empty line, a repeated word.
ListCheck checkList(const std::string &bytes)
{
    ListCheck r;
    std::unordered_set<std::string> seen;
    std::size_t pos = 0;
    int line = 0;
    while (pos < bytes.size()) {
        ++line;
        const std::size_t cr = bytes.find("\r\n", pos);
        const std::size_t end = cr == std::string::npos ? bytes.size() : cr;
        std::string word = bytes.substr(pos, end - pos);
        const QString where = QStringLiteral("line %1: ").arg(line);
        if (cr == std::string::npos)
            r.problems.push_back((where + "no CR LF at the end of the file").toStdString());
        if (word.empty())
            r.problems.push_back((where + "empty line").toStdString());
        if (!std::all_of(word.begin(), word.end(), [](char c) { return isCapital(c); }))
            r.problems.push_back((where + "byte outside 0xC0..0xDF").toStdString());
        if (!word.empty() && !seen.insert(word).second)
            r.problems.push_back((where + "duplicate word").toStdString());
        r.words.push_back(std::move(word));
        pos = cr == std::string::npos ? bytes.size() : cr + 2;
    }
    return r;
}

QString display(const std::string &w)
{
    QString out;
    for (unsigned char c : w)
        out += c >= 0xC0 ? QChar(char16_t(0x410 + (c - 0xC0))) : QChar(c);
    return out;
}

std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString dataFile(const char *name)
{
    return QString::fromLocal8Bit(std::getenv("KALMOR_SOURCE_DIR")) + "/data/" + name;
}

} // namespace

class TestData : public QObject {
    Q_OBJECT

    std::vector<std::string> words_;
    std::vector<std::string> tasks_;

private slots:
    void initTestCase()
    {
        QVERIFY2(std::getenv("KALMOR_SOURCE_DIR"), "KALMOR_SOURCE_DIR is not set");
        for (auto [name, target] : {std::pair{"words.txt", &words_}, std::pair{"tasks.txt", &tasks_}}) {
            const QString path = dataFile(name);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path + " is missing"));
            *target = checkList(readFile(path)).words;
        }
    }

    // The checker itself, on small fixtures that each break one rule.
    void checkerFindsFormatFaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("two words, CR LF") << QByteArray("\xC4\xCE\xCC\r\n\xCA\xCE\xD2\r\n") << true;
        QTest::newRow("LF only") << QByteArray("\xC4\xCE\xCC\n\xCA\xCE\xD2\n") << false;
        QTest::newRow("no final CR LF") << QByteArray("\xC4\xCE\xCC\r\n\xCA\xCE\xD2") << false;
        QTest::newRow("empty line") << QByteArray("\xC4\xCE\xCC\r\n\r\n") << false;
        QTest::newRow("lower case") << QByteArray("\xE4\xEE\xEC\r\n") << false;
        QTest::newRow("letter Yo") << QByteArray("\xA8\xCB\xCA\xC0\r\n") << false;
        QTest::newRow("duplicate") << QByteArray("\xC4\xCE\xCC\r\n\xC4\xCE\xCC\r\n") << false;
        QTest::newRow("UTF-8") << QByteArray("\xD0\x94\xD0\x9E\xD0\x9C\r\n") << false;
    }
    void checkerFindsFormatFaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wellFormed);
        QCOMPARE(checkList(bytes.toStdString()).problems.empty(), wellFormed);
    }

    void shippedListsAreWellFormed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("words.txt") << "words.txt";
        QTest::newRow("tasks.txt") << "tasks.txt";
    }
    void shippedListsAreWellFormed()
    {
        QFETCH(QString, name);
        const ListCheck r = checkList(readFile(dataFile(qPrintable(name))));
        QVERIFY2(!r.words.empty(), "the file is empty");
        QString report;
        for (std::size_t i = 0; i < r.problems.size() && i < 10; ++i)
            report += QString::fromStdString(r.problems[i]) + '\n';
        QVERIFY2(r.problems.empty(), qPrintable(QStringLiteral("%1 problem(s):\n%2").arg(r.problems.size()).arg(report)));
    }

    void dictionaryHasAtLeast20000Words()
    {
        QVERIFY2(words_.size() >= 20000, qPrintable(QString::number(words_.size())));
    }

    void tasksAreDictionaryWordsOfEightToFourteenLetters()
    {
        QVERIFY2(tasks_.size() >= 500, qPrintable(QString::number(tasks_.size())));
        const std::unordered_set<std::string> dictionary(words_.begin(), words_.end());
        for (const std::string &t : tasks_) {
            QVERIFY2(t.size() >= 8 && t.size() <= 14, qPrintable(display(t)));
            QVERIFY2(dictionary.count(t), qPrintable(display(t) + " is not in words.txt"));
        }
    }

    // Each task must offer at least 30 other dictionary words, and half of
    // them at least 60, so that a game does not end after a few turns.
    void everyTaskLeavesEnoughWords()
    {
        std::vector<int> perTask;
        for (const std::string &t : tasks_) {
            // Counted with the game's own rule, as the player and the
            // computer compose.
            const rules::TaskLetters task(t);
            int n = 0;
            for (const std::string &w : words_)
                if (w != t && task.CanCompose(w))
                    ++n;
            QVERIFY2(n >= 30, qPrintable(QStringLiteral("task %1 gives only %2 words")
                                             .arg(display(t)).arg(n)));
            perTask.push_back(n);
        }
        QVERIFY(!perTask.empty());
        std::sort(perTask.begin(), perTask.end());
        const std::size_t m = perTask.size();
        const double median = m % 2 ? perTask[m / 2] : (perTask[m / 2 - 1] + perTask[m / 2]) / 2.0;
        QVERIFY2(median >= 60, qPrintable(QString::number(median)));
    }
};

QTEST_APPLESS_MAIN(TestData)
#include "tst_data.moc"
