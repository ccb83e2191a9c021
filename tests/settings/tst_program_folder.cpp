#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/ProgramFolder.h"

// Where the programs look for lng/, skin/, ...: beside themselves in a build tree, in the data
// folder of an installation.
namespace {

struct Layout {
    const char* name;
    QStringList folders;  // made under a fresh temporary root
    QStringList files;    // empty files, to stand where a folder is looked for
    const char* exeFolder;
    const char* installedData;
    const char* expected;
};

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

class ProgramFolderTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ProgramFolderTest, ResolvesTheShippedFiles) {
    const Layout& layout = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const QString& folder : layout.folders)
        ASSERT_TRUE(QDir().mkpath(root.filePath(folder)));
    for (const QString& file : layout.files) {
        QFile f(root.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString exe = root.path() + QLatin1Char('/') + QLatin1String(layout.exeFolder);
    EXPECT_EQ(ProgramFilesFolder(exe, QLatin1String(layout.installedData)),
              QDir::cleanPath(root.filePath(QLatin1String(layout.expected))));
}

const Layout kLayouts[] = {
    {"BuildTree", {"bin/lng", "bin/skin"}, {}, "bin", "../share/tamsorin", "bin"},
    {"Installed",
     {"usr/bin", "usr/share/tamsorin/lng"},
     {},
     "usr/bin",
     "../share/tamsorin",
     "usr/share/tamsorin"},
    // Files copied beside the programs win over an installation's.
    {"BothBesideWins",
     {"usr/bin/lng", "usr/share/tamsorin/lng"},
     {},
     "usr/bin",
     "../share/tamsorin",
     "usr/bin"},
    // Nothing anywhere: the program's own folder, where a missing file is then reported.
    {"NeitherTakesTheExeFolder", {"usr/bin"}, {}, "usr/bin", "../share/tamsorin", "usr/bin"},
    {"DataFolderWithoutLanguages",
     {"usr/bin", "usr/share/tamsorin/skin"},
     {},
     "usr/bin",
     "../share/tamsorin",
     "usr/bin"},
    // A file named lng is not the language folder.
    {"LngFileBesideIsNoFolder",
     {"usr/bin", "usr/share/tamsorin/lng"},
     {"usr/bin/lng"},
     "usr/bin",
     "../share/tamsorin",
     "usr/share/tamsorin"},
    // An installation configured with a data folder of its own.
    {"CustomDataFolder",
     {"opt/t/bin", "opt/t/data/tamsorin/lng"},
     {},
     "opt/t/bin",
     "../data/tamsorin",
     "opt/t/data/tamsorin"},
    // As QCoreApplication or a caller may hand it over: the result is a clean path.
    {"UncleanExeFolder",
     {"usr/bin", "usr/share/tamsorin/lng"},
     {},
     "usr/./bin/",
     "../share/tamsorin",
     "usr/share/tamsorin"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ProgramFolderTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The one-argument form takes the data folder this build installs to.
TEST(ProgramFolder, DefaultIsThisBuildsInstallLayout) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("prefix/bin"));
    const QString data = QDir::cleanPath(bin + QStringLiteral("/" TAMSORIN_INSTALLED_DATA));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/lng")));
    EXPECT_EQ(ProgramFilesFolder(bin), data);
}

}  // namespace
