/*
 * Gives each test its own store in a temporary folder. A seed has to be written before Open, which
 * receives its path; Section and Put need an open store.
 */
#pragma once

#include "music/music_db.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A state store in a private folder, with the seed file at ui/music_seed.json.
class StoreFixture : public ::testing::Test {
protected:
    std::string DatabasePath() const { return folder_.Path("data/orvane_music.sqlite3"); }
    std::string SeedPath() const { return folder_.Path("ui/music_seed.json"); }
    void WriteSeed(const std::string& text) { folder_.Write("ui/music_seed.json", text); }

    TMusicDB& Open() {
        // Releases the old store before the same database file is opened again.
        store_.reset();
        Status status;
        store_ = TMusicDB::Open(DatabasePath(), SeedPath(), status);
        EXPECT_TRUE(status.ok) << status.message;
        return *store_;
    }
    void Close() { store_.reset(); }

    std::string Section(const std::string& name) {
        std::string text;
        EXPECT_TRUE(store_->GetSection(name, text).ok);
        return text;
    }
    void Put(const std::string& name, const std::string& text) { ASSERT_TRUE(store_->PutSection(name, text).ok); }

    // Declared before store_, so the folder is removed only after the store is destroyed.
    ProgramFolder folder_;
    std::unique_ptr<TMusicDB> store_;
};
