// What leads to an object store: settings, profiles and addresses.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "simulator/base/Clock.h"
#include "simulator/base/Error.h"
#include "simulator/base/Files.h"
#include "simulator/cloud/Endpoints.h"
#include "simulator/cloud/ObjectSettings.h"
#include "simulator/cloud/OpenCloud.h"

namespace fs = std::filesystem;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Variables = std::map<std::string, std::string>;

const Variables COMPLETE = {
    {"AWS_ENDPOINT_URL", "http://store:8000"}, {"AWS_ACCESS_KEY_ID", "id"}, {"AWS_SECRET_ACCESS_KEY", "the-secret"}};

// The environment has nothing that leads to a store but what a test sets.
class Settings : public ::testing::Test {
protected:
    Settings() {
        for (const char* name :
             {"AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_S3", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
              "AWS_SESSION_TOKEN", "AWS_REGION", "AWS_DEFAULT_REGION", "AWS_PROFILE", "AWS_CONFIG_FILE",
              "AWS_SHARED_CREDENTIALS_FILE", "AWS_ROLE_ARN", "HALCYON_CLOUD_STALL", "HALCYON_CLOUD_LIMIT"}) {
            set(name, "");
        }
        set("HOME", folder.path());
    }
    ~Settings() override {
        for (const auto& [name, value] : m_before) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    void set(const std::string& name, const std::string& value) {
        const char* before = std::getenv(name.c_str());
        m_before.emplace(name, before == nullptr ? "" : before);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void set(const Variables& variables) {
        for (const auto& [name, value] : variables) {
            set(name, value);
        }
    }

    void write(const char* file, const std::string& text) const {
        sim::makeFolders(folder / ".aws");
        sim::writeFile(folder / ".aws" / file, text);
    }

    static std::string refusal() {
        try {
            sim::readObjectSettings();
            return "";
        } catch (const sim::Error& error) {
            return error.what();
        }
    }

    sim::ScratchFolder folder;

private:
    Variables m_before;
};

TEST_F(Settings, TheEnvironmentComesBeforeTheProfile) {
    write("credentials",
          "[default]\naws_access_key_id = of-default\naws_secret_access_key = s\n"
          "[lab]\n# comment\naws_access_key_id=of-lab\r\naws_secret_access_key = a=b \n"
          "aws_session_token = t\n");
    write("config",
          "[default]\nregion = north\n[profile lab]\nregion = south\nendpoint_url = http://lab:1/\n"
          "s3 =\n    max_queue_size = 10\nrole_arn = r\noutput = json\n");
    EXPECT_THAT(refusal(), HasSubstr("AWS_ENDPOINT_URL is not set"));
    set("AWS_PROFILE", "lab");
    const sim::ObjectSettings ofLab = sim::readObjectSettings();
    EXPECT_THAT(ofLab.endpoints, ElementsAre("http://lab:1"));
    EXPECT_EQ(ofLab.key + " " + ofLab.secret + " " + ofLab.token + " " + ofLab.region, "of-lab a=b t south");
    EXPECT_THAT(ofLab.unused, ElementsAre("role_arn of the profile 'lab'", "s3 of the profile 'lab'"));
    set(COMPLETE);
    set({{"AWS_ENDPOINT_URL_S3", "http://one:1, https://two"}, {"AWS_DEFAULT_REGION", "west"}, {"AWS_ROLE_ARN", "r"}});
    const sim::ObjectSettings own = sim::readObjectSettings();
    EXPECT_THAT(own.endpoints, ElementsAre("http://one:1", "https://two"));
    EXPECT_EQ(own.key + " " + own.secret + " " + own.token + " " + own.region, "id the-secret  west");
    EXPECT_THAT(own.unused, ElementsAre("the key of AWS_PROFILE, as AWS_ACCESS_KEY_ID is set",
                                        "role_arn of the profile 'lab'", "s3 of the profile 'lab'", "AWS_ROLE_ARN"));
    set("AWS_PROFILE", "nobody");
    EXPECT_THAT(refusal(), HasSubstr("AWS_PROFILE: there is no profile 'nobody' in "));
}

TEST_F(Settings, WhatCannotBeUsedIsRefusedWithoutASecret) {
    const std::vector<std::pair<Variables, std::string>> cases = {
        {{{"AWS_ACCESS_KEY_ID", ""}}, "AWS_ACCESS_KEY_ID is not set"},
        {{{"AWS_SECRET_ACCESS_KEY", ""}}, "AWS_SECRET_ACCESS_KEY is not set"},
        {{{"AWS_SECRET_ACCESS_KEY", "the-secret\n"}}, "AWS_SECRET_ACCESS_KEY has a blank"},
        {{{"AWS_SESSION_TOKEN", "the-secret\r\nx: y"}}, "AWS_SESSION_TOKEN has a blank"},
        {{{"AWS_ENDPOINT_URL", "http://me:the-secret@store"}}, "a user, a query or a fragment"},
        {{{"AWS_ENDPOINT_URL", "http://store?signature=the-secret"}}, "a user, a query or a fragment"},
        {{{"AWS_ENDPOINT_URL", "http://store#the-secret"}}, "a user, a query or a fragment"},
        {{{"AWS_ENDPOINT_URL", "store:8000"}}, "'store:8000' is not an address such as"},
        {{{"AWS_ENDPOINT_URL", "http://store,"}}, "'' is not an address such as"},
        {{{"HALCYON_CLOUD_STALL", "0"}}, "HALCYON_CLOUD_STALL: '0' is no whole number of seconds from 1 to 86400"},
        {{{"HALCYON_CLOUD_STALL", "-1"}}, "'-1' is no whole number"},
        {{{"HALCYON_CLOUD_STALL", "1.5"}}, "'1.5' is no whole number"},
        {{{"HALCYON_CLOUD_LIMIT", "5s"}}, "HALCYON_CLOUD_LIMIT: '5s' is no whole number"},
    };
    for (const auto& [variables, words] : cases) {
        set(COMPLETE);
        set({{"AWS_SESSION_TOKEN", ""}, {"HALCYON_CLOUD_STALL", ""}});
        set(variables);
        EXPECT_THAT(refusal(), AllOf(HasSubstr(words), Not(HasSubstr("the-secret"))));
    }
}

TEST_F(Settings, APlaceLeadsNowhereElse) {
    set(COMPLETE);
    for (const auto& [place, words] : std::vector<std::pair<std::string, std::string>>{
             {"s3://one/../two", "a part of the prefix is '.' or '..'"},
             {"s3://one/x/./y", "a part of the prefix is"},
             {"s3://one/x/..", "a part of the prefix is"},
             {"s3://one/a//b", "an empty part"},
             {"s3://id:the-secret@bucket/x", "an address with a user is not a cloud store"}}) {
        try {
            sim::openCloud(place);
            ADD_FAILURE() << place;
        } catch (const sim::Error& error) {
            EXPECT_THAT(error.what(), AllOf(HasSubstr(words), Not(HasSubstr("the-secret"))));
        }
    }
    EXPECT_EQ(sim::openCloud("s3://one/x/..y/z.")->place(), "s3://one/x/..y/z.");
}

TEST(Addresses, AccountsSpreadEvenlyAndPassOverWhatIsDown) {
    const sim::ScratchFolder folder;
    const std::vector<std::string> all = {"http://10.0.0.1:8000", "http://10.0.0.2:8000", "http://10.0.0.3:8000"};
    const fs::path notes = folder / "notes";
    constexpr int ACCOUNTS = 9000;
    const auto firsts = [&] {
        std::map<std::string, int> counts;
        for (int i = 0; i < ACCOUNTS; ++i) {
            ++counts[sim::Endpoints(all, notes).orderFor(fmt::format("tv-{:05}", i)).front()];
        }
        return counts;
    };
    for (const auto& [address, count] : firsts()) {
        EXPECT_NEAR(count, ACCOUNTS / 3.0, ACCOUNTS / 30.0) << address;
    }
    // As another process has noted it; what is damaged, too old or of the future is not.
    const std::int64_t now = sim::machineTime().count();
    sim::writeFile(notes, fmt::format("{} {}\n{} {}\n{} {}\nx y\n", now - 30'000, all[0], now - 61'000, all[1],
                                      now + 60'000, all[2]));
    for (const auto& [address, count] : firsts()) {
        EXPECT_NE(address, all[0]);
        EXPECT_NEAR(count, ACCOUNTS / 2.0, ACCOUNTS / 20.0) << address << ": the others share it";
    }
    sim::Endpoints(all, notes).markDown(all[1]);
    EXPECT_EQ(firsts(), (std::map<std::string, int>{{all[2], ACCOUNTS}}));
    EXPECT_THAT(sim::readFile(notes), HasSubstr(all[1]));
}

}  // namespace
