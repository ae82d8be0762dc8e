/*
 * Checks the life of a session against a real repository in a temporary folder: how it starts,
 * what a save changes and what opening a version replaces. The fixture's make prepares the
 * database and returns a session for its root user. The tests then follow the circuit and the
 * model entry, which a save or an open moves on.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/configuration.h"
#include "model/hybrid_circuit.h"
#include "repository/session.h"
#include "repository/tarvik_data_base.h"
#include "repository_fixture.h"

namespace tarvik {
namespace {

class SessionTest : public test_support::RepositoryTest {
 protected:
  Session make(const std::string& uuid = "") {
    TarvikConfiguration config;
    config.db_config.path = base();
    config.db_config.user = "root";
    ::testing::internal::CaptureStdout();
    // The database must exist before the next lookup can find the root user's id in it.
    TarvikDataBase(base()).createIfNotExists("");
    ::testing::internal::GetCapturedStdout();
    const std::string root = TarvikDataBase(base()).getUserIdFromKey("root");
    ::testing::internal::CaptureStdout();
    Session session(uuid, config, std::string(32, '0'), root);
    ::testing::internal::GetCapturedStdout();
    return session;
  }
};

TEST_F(SessionTest, StartsWithAnEmptyCircuitAndAnEntryWithoutParent) {
  // "short" is not 32 characters long, so the session takes a new uuid instead.
  const Session s = make("short");
  EXPECT_EQ(s.uuid.size(), 32u);
  EXPECT_NE(s.uuid, "short");
  EXPECT_EQ(s.circuit->getTimeSteps(), 1u);
  EXPECT_EQ(s.circuit->getSbase(), 100.0);
  EXPECT_EQ(s.circuit->getFbase(), 50.0);
  EXPECT_EQ(s.circuit->getCalculationNodeNumber(), 0u);
  const ModelDbEntry& e = *s.model_entry;
  EXPECT_FALSE(e.parent_id.has_value());
  EXPECT_EQ(e.author, "root");
  EXPECT_EQ(e.comment, "");
  EXPECT_EQ(e.n_time, 1u);
  EXPECT_EQ(e.model_id, s.circuit->getUuid());
  EXPECT_EQ(e.child_id.size(), 32u);
}

TEST_F(SessionTest, SavingAdvancesTheEntryAndAFailedOpenChangesNothing) {
  // Kept as given although "k" is no hexadecimal digit.
  Session s = make(std::string(32, 'k'));
  EXPECT_EQ(s.uuid, std::string(32, 'k'));
  const std::string first_child = s.model_entry->child_id;
  const ReturnValue<std::string> saved = s.save("ana", "first");
  ASSERT_TRUE(saved.ok);
  // A save stores the version under the child id the entry already had; that id then becomes the
  // parent of the next version, which gets a new one.
  EXPECT_EQ(saved.value, first_child);
  EXPECT_EQ(s.model_entry->parent_id, first_child);
  EXPECT_NE(s.model_entry->child_id, first_child);

  const auto circuit = s.circuit;
  // Copied by value, so that a change made by the failed open would show in the comparison.
  const ModelDbEntry entry = *s.model_entry;
  EXPECT_THROW(s.open(std::string(32, 'f'), ""), std::runtime_error);
  EXPECT_EQ(s.circuit, circuit);
  EXPECT_EQ(s.model_entry->child_id, entry.child_id);

  // After opening, work continues from the opened version: it is the parent, and its comment is
  // carried over.
  s.open(first_child, "");
  EXPECT_NE(s.circuit, circuit);
  EXPECT_EQ(s.model_entry->parent_id, first_child);
  EXPECT_EQ(s.model_entry->comment, "first");
}

}  // namespace
}  // namespace tarvik
