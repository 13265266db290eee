#include "Common/InstallConfig.h"
#include "tests/support/InstallConf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

TEST(InstallConfig, MissingFileOrKeysGiveTheBuildDefaults) {
    const InstallConfig defaults;
    // The build settings; production addresses unless the build chose others.
    EXPECT_TRUE(defaults.DiscoveryUrl.EndsWith("/.well-known/openid_configuration/")) << defaults.DiscoveryUrl;
    EXPECT_TRUE(defaults.ApiBaseUrl.EndsWith("/v3/company/")) << defaults.ApiBaseUrl;
    EXPECT_TRUE(defaults.ClientId.empty());
    EXPECT_TRUE(defaults.ClientSecret.empty());

    {
        ScopedInstallConf conf("");
        ::setenv("MARROWBILL_INSTALL_CONF", conf.Path().utf8_str() + std::string(".missing"), 1);
        LogCapture log;
        const InstallConfig read = InstallConfig::Load();
        EXPECT_EQ(read.DiscoveryUrl, defaults.DiscoveryUrl);
        EXPECT_TRUE(read.VersionsUrl.empty());
        EXPECT_TRUE(log.Errors().empty());
    }
    {
        ScopedInstallConf conf("# only one key\nWebPage=https://example.test/\n");
        const InstallConfig read = InstallConfig::Load();
        EXPECT_EQ(read.WebPage, "https://example.test/");
        EXPECT_EQ(read.ApiBaseUrl, defaults.ApiBaseUrl);
        EXPECT_TRUE(read.RedirectUri.empty());
    }
}

TEST(InstallConfig, ReadsEveryKeyLiterally) {
    ScopedInstallConf conf(
        "ClientId=QUJD$HOME-_x\n"
        "ClientSecret = c2VjcmV0\n"
        "RedirectUri=http://127.0.0.1:5000/authorised.html\n"
        "DiscoveryUrl=http://127.0.0.1:5000/.well-known/openid_configuration/\n"
        "ApiBaseUrl=http://127.0.0.1:5000/v3/company/\n"
        "VersionsUrl=http://127.0.0.1:5000/soft/versions.txt\n"
        "WebPage=https://example.test/caf\xC3\xA9\n"
        "[Other]\nClientId=not this one\n");
    const InstallConfig read = InstallConfig::Load();
    EXPECT_EQ(read.ClientId, "QUJD$HOME-_x");  // no variable expansion
    EXPECT_EQ(read.ClientSecret, "c2VjcmV0");
    EXPECT_EQ(read.RedirectUri, "http://127.0.0.1:5000/authorised.html");
    EXPECT_EQ(read.DiscoveryUrl, "http://127.0.0.1:5000/.well-known/openid_configuration/");
    EXPECT_EQ(read.ApiBaseUrl, "http://127.0.0.1:5000/v3/company/");
    EXPECT_EQ(read.VersionsUrl, "http://127.0.0.1:5000/soft/versions.txt");
    EXPECT_EQ(read.WebPage, wxString::FromUTF8("https://example.test/caf\xC3\xA9"));
    // Reading never writes the file back.
    EXPECT_EQ(ReadBytes(conf.Path()).substr(0, 21), "ClientId=QUJD$HOME-_x");
}

TEST(InstallConfig, TheFileLiesBesideTheProgramUnlessTheEnvironmentNamesOne) {
    const char* old = std::getenv("MARROWBILL_INSTALL_CONF");
    const std::string saved = old ? old : "";
    ::unsetenv("MARROWBILL_INSTALL_CONF");

    const wxString exeFolder = ProgramFolder();
    EXPECT_TRUE(wxFileName::DirExists(exeFolder));
    TempDir dir;
    SetProgramFolderForTests(dir.Path());
    EXPECT_EQ(ProgramFolder(), dir.Path());
    EXPECT_EQ(ResourcesFolder(), dir.Path() + "/resources");
    EXPECT_EQ(InstallConfig::FilePath(), dir.File("marrowbill.conf"));
    WriteBytes(dir.File("marrowbill.conf"), "VersionsUrl=https://example.test/soft/versions.txt\n");
    EXPECT_EQ(InstallConfig::Load().VersionsUrl, "https://example.test/soft/versions.txt");
    SetProgramFolderForTests(wxString());
    EXPECT_EQ(ProgramFolder(), exeFolder);

    if (old) ::setenv("MARROWBILL_INSTALL_CONF", saved.c_str(), 1);
}
