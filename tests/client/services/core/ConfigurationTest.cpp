// params.xml through IConfiguration: the search rules of GetParam, a missing and a broken
// file, and the shipped file itself.
#include "client/services/core/Configuration.h"
#include "client/services/core/Factories.h"
#include "tests/client/ClientTestRoot.h"

#include <gtest/gtest.h>

namespace {

// An expected "dflt" means that the search gave up and the caller's default came back. An empty
// expected text means that the parameter was found and has no value.
struct ParamCase {
    const char* name;
    const char* xml;
    const char* asked;
    const char* expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ParamCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const ParamCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigurationParams : public ::testing::TestWithParam<ParamCase> {
protected:
    TClientTestRoot root;
};

TEST_P(ConfigurationParams, GetParamFollowsTheSearchRules) {
    // This GetParam() is gtest's and gives the current case; the one called on GetConfiguration()
    // below is the method under test.
    const ParamCase& c = GetParam();
    root.WriteParams(QByteArray(c.xml));
    EXPECT_EQ(GetConfiguration()->GetParam(QString::fromUtf8(c.asked), QStringLiteral("dflt")),
              QString::fromUtf8(c.expected));
}

// The search goes through the children in order, ignores case in the name and ends at the first
// match. A child without a name, even a comment, ends it early, so "a" behind one gives the
// default, while blanks between children do no harm. The last argument turns the case name into
// part of the test name, which must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationParams,
    ::testing::Values(
        ParamCase{"found", "<p><x name=\"software_version\">1.2</x></p>", "software_version", "1.2"},
        ParamCase{"upper_case_key", "<p><x name=\"software_version\">1.2</x></p>",
                  "SOFTWARE_VERSION", "1.2"},
        ParamCase{"upper_case_attribute", "<p><x name=\"Software_Version\">1.2</x></p>",
                  "software_version", "1.2"},
        ParamCase{"first_of_two_wins", "<p><x name=\"a\">one</x><x name=\"a\">two</x></p>", "a",
                  "one"},
        ParamCase{"nameless_before_stops", "<p><x>zz</x><x name=\"a\">one</x></p>", "a", "dflt"},
        ParamCase{"nameless_after_harmless", "<p><x name=\"a\">one</x><x>zz</x></p>", "a", "one"},
        ParamCase{"comment_before_stops", "<p><!-- c --><x name=\"a\">one</x></p>", "a", "dflt"},
        ParamCase{"element_value_is_default", "<p><x name=\"a\"><y>1</y></x></p>", "a", "dflt"},
        ParamCase{"empty_value", "<p><x name=\"a\"/></p>", "a", ""},
        ParamCase{"missing_is_default", "<p><x name=\"a\">one</x></p>", "b", "dflt"},
        ParamCase{"cyrillic_and_entities", "<p><x name=\"n\">Тарнея &amp; Ко</x></p>", "n",
                  "Тарнея & Ко"},
        ParamCase{"blanks_between_children",
                  "<p>\n  <x name=\"a\">1</x>\n  <x name=\"b\">2</x>\n</p>", "b", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent file is no error, in contrast to a broken one: the configuration is still made and
// hands back the caller's default.
TEST(Configuration, MissingParamsFileGivesDefaults) {
    TClientTestRoot root;
    EXPECT_EQ(GetConfiguration()->GetParam(QStringLiteral("software_revision"), QString()),
              QString());
}

TEST(Configuration, BrokenParamsFileFailsEveryTimeAndIsNotKept) {
    TClientTestRoot root;
    root.WriteParams("<params><param name=\"a\">1</param>");
    // The second attempt shows that the first failure leaves no half-read or empty configuration
    // behind for the next caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            GetConfiguration();
            FAIL() << "a broken params.xml must not give a configuration";
        } catch (const EClientError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // Once the file is mended, the same process reads it without a restart.
    root.WriteParams("<params><param name=\"a\">1</param></params>");
    EXPECT_EQ(GetConfiguration()->GetParam(QStringLiteral("a"), QString()), QStringLiteral("1"));
}

TEST(Configuration, ExternalEntitiesAreNotRead) {
    TClientTestRoot root;
    QFile secret(root.Path() + QStringLiteral("secret.txt"));
    secret.open(QIODevice::WriteOnly);
    secret.write("top-secret");
    // Closing flushes the text to disk; otherwise the entity could point at an empty file and the
    // test would pass for the wrong reason.
    secret.close();
    root.WriteParams(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e SYSTEM "
                                    "\"file://%1\">]><p><x name=\"a\">&e;</x></p>")
                         .arg(secret.fileName())
                         .toUtf8());
    // Two outcomes are accepted, a refused document or a value without the file's text, so the
    // test does not depend on how the parser treats the entity.
    try {
        EXPECT_FALSE(GetConfiguration()->GetParam(QStringLiteral("a"), QString())
                         .contains(QStringLiteral("top-secret")));
    } catch (const EClientError&) {
        // refusing the document is as good
    }
}

TEST(Configuration, ShippedParamsHaveEveryParameter) {
    TClientTestRoot root;
    // QFile::copy does not overwrite, so this relies on the new test root having no params.xml
    // yet.
    QFile::copy(QStringLiteral(PROJECT_SOURCE_DIR "/client/config/params.xml"),
                ConfigDir() + QStringLiteral("params.xml"));
    TClientTestRoot::Reset();
    IConfigurationPtr config = GetConfiguration();
    for (const char* name :
         {"software_name", "software_version", "software_revision", "update_url", "catalog_norva",
          "catalog_tavir", "catalog_dks", "email_norva", "email_tavir", "email_dks",
          "cert_code_norva", "cert_code_tavir", "cert_code_dks", "bugreport_relay_host",
          "bugreport_email", "support_email"}) {
        // With an empty default, a missing parameter and one left blank fail alike.
        EXPECT_FALSE(config->GetParam(QLatin1String(name), QString()).isEmpty()) << name;
    }
    // The version in the shipped file must equal the one compiled in, so both have to be changed
    // together.
    EXPECT_EQ(config->GetParam(QStringLiteral("software_version"), QString()),
              QStringLiteral(CLIENT_VERSION_TEXT));
    // toInt() gives 0 for text that is no number, so this also rejects a malformed revision.
    EXPECT_GE(config->GetParam(QStringLiteral("software_revision"), QString()).toInt(), 1);
    EXPECT_EQ(BugReportRelayPort(), QStringLiteral("25"));
}

// A written setting wins over the parameter of the same name and takes effect at once. The port is
// in neither place at first and comes out as 25.
TEST(Configuration, ErrorReportSettingsOverrideShippedValues) {
    TClientTestRoot root;
    root.WriteParams("<p><x name=\"bugreport_relay_host\">relay.shipped</x></p>");
    EXPECT_EQ(BugReportRelayHost(), QStringLiteral("relay.shipped"));
    EXPECT_EQ(BugReportRelayPort(), QStringLiteral("25"));
    GetConfiguration()->WriteSetting(QStringLiteral("bugreport_relay_host"),
                                     QStringLiteral("relay.local"));
    GetConfiguration()->WriteSetting(QStringLiteral("bugreport_relay_port"), QStringLiteral("587"));
    EXPECT_EQ(BugReportRelayHost(), QStringLiteral("relay.local"));
    EXPECT_EQ(BugReportRelayPort(), QStringLiteral("587"));
}

} // namespace
