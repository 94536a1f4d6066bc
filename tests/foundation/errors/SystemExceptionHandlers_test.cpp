/*
 * Tests the system exception's factories and the list of handlers that receives such exceptions.
 * The fixture subscribes handlers, passes one shared error to CallAll and records the calls to
 * check their order and what stops a walk. Subscribe hands back a token whose Dispose removes an
 * entry, and it works only on a list owned by a shared_ptr.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "foundation/errors/SystemExceptionHandlers.h"
#include "foundation/errors/VemloSystemException.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;
using Code = VemloSystemException::Code;

// The virtual destructor makes the type polymorphic, so the run-time type can be found through a
// base reference; the source check below depends on it.
struct Reporter {
  virtual ~Reporter() = default;
};
struct CatalogSystem : Reporter {};

TEST(VemloSystemExceptionTest, FactoriesSetCodeMessageResultCodeSourceAndInner) {
  const auto plain = VemloSystemException::CreateRebootRequiredError("hash missing");
  EXPECT_EQ(plain.ErrorCode(), Code::RebootRequired);
  EXPECT_EQ(plain.Message(), "hash missing");
  EXPECT_EQ(plain.InnerException(), nullptr);

  const auto coded = VemloSystemException::CreateRebootRequiredError("hash missing", 7);
  // The result code is kept apart from the error code: passing 7 leaves the error code at 0.
  EXPECT_EQ(static_cast<int>(coded.ErrorCode()), 0);
  EXPECT_EQ(coded.HResult(), 7);

  const CatalogSystem reporter;
  const Reporter& as_base = reporter;
  const auto sourced = VemloSystemException::CreateRebootRequiredError("hash missing", 3, &as_base);
  EXPECT_EQ(sourced.Source(), "vemlo::(anonymous namespace)::CatalogSystem");  // the run-time type
  EXPECT_EQ(sourced.HResult(), 3);
  // A source may be left out, as in the two-argument call above, but an explicit null is rejected.
  // The cast gives the null a reporter type.
  EXPECT_THROW((void)VemloSystemException::CreateRebootRequiredError("x", 1, static_cast<const Reporter*>(nullptr)),
               engine::ArgumentNullError);

  const auto cause = std::make_exception_ptr(std::runtime_error("build info unreadable"));
  const auto fatal = VemloSystemException::CreateUnRecoverbleError(cause);
  EXPECT_EQ(static_cast<int>(fatal.ErrorCode()), 1);
  // With an exception as the argument, the message is taken from that exception's own text.
  EXPECT_EQ(fatal.Message(), "build info unreadable");
  EXPECT_EQ(fatal.InnerException(), cause);  // the exception itself, not a copy
  EXPECT_EQ(VemloSystemException::CreateUnRecoverbleError("plain").ErrorCode(), Code::UnRecoverbleError);
}

class SystemExceptionHandlersTest : public ::testing::Test {
 protected:
  std::shared_ptr<SystemExceptionHandlers> handlers = std::make_shared<SystemExceptionHandlers>();
  std::vector<std::string> calls;
  const VemloSystemException error = VemloSystemException::CreateRebootRequiredError("reboot");
};

TEST_F(SystemExceptionHandlersTest, CallAllOnAnEmptyListDoesNothing) { EXPECT_NO_THROW(handlers->CallAll(error)); }

TEST_F(SystemExceptionHandlersTest, ATwiceSubscribedHandlerRunsTwiceAndEachDisposalRemovesOneCopy) {
  const auto record = [this](const VemloSystemException& e) { calls.push_back(e.Message()); };
  // Both subscriptions share this one delegate, so their entries are equal and a token can remove
  // either copy. That is why disposing the first token twice brings the count from 2 to 1 and then
  // to 0.
  const SystemExceptionHandler handler(record);
  auto first = handlers->Subscribe(handler);
  auto second = handlers->Subscribe(handler);
  handlers->CallAll(error);
  EXPECT_EQ(calls.size(), 2u);
  first->Dispose();
  EXPECT_EQ(handlers->Count(), 1u);
  first->Dispose();  // the other copy is still there: this removes it
  EXPECT_EQ(handlers->Count(), 0u);
  second->Dispose();  // nothing left: nothing happens
  calls.clear();
  handlers->CallAll(error);
  EXPECT_TRUE(calls.empty());
}

TEST_F(SystemExceptionHandlersTest, HandlersRunInOrderWithTheSameObjectAndAThrowerStopsTheWalk) {
  std::vector<const VemloSystemException*> received;
  auto a = handlers->Subscribe([&](const VemloSystemException& e) { received.push_back(&e); });
  auto b = handlers->Subscribe([&](const VemloSystemException& e) {
    received.push_back(&e);
    throw std::runtime_error("handler broke");
  });
  auto c = handlers->Subscribe([&](const VemloSystemException& e) { received.push_back(&e); });
  EXPECT_THROW(handlers->CallAll(error), std::runtime_error);
  // The first handler and the thrower, which records before it throws; the third is never called.
  // An ASSERT, because the lines below index into the vector.
  ASSERT_EQ(received.size(), 2u);
  // Comparing addresses shows that handlers get the caller's object and not a copy.
  EXPECT_EQ(received[0], &error);
  EXPECT_EQ(received[1], &error);
}

TEST_F(SystemExceptionHandlersTest, SubscribingFromInsideAHandlerFailsTheWalk) {
  std::vector<std::shared_ptr<SystemExceptionToken>> tokens;
  tokens.push_back(handlers->Subscribe([&](const VemloSystemException&) {
    calls.push_back("subscriber");
    // Adds an entry while the list is being walked. The walk fails after this handler returns, so
    // neither "second" nor "late" is recorded.
    tokens.push_back(handlers->Subscribe([&](const VemloSystemException&) { calls.push_back("late"); }));
  }));
  tokens.push_back(handlers->Subscribe([&](const VemloSystemException&) { calls.push_back("second"); }));
  EXPECT_THROW(handlers->CallAll(error), engine::InvalidOperationError);
  EXPECT_THAT(calls, ElementsAre("subscriber"));
}

TEST_F(SystemExceptionHandlersTest, ATokenOutlivingItsListDoesNothing) {
  auto token = handlers->Subscribe([](const VemloSystemException&) {});
  // Lets go of the list while the token lives on, so the disposal below has no list to act on.
  handlers.reset();
  EXPECT_NO_THROW(token->Dispose());
  // A local object has no shared_ptr owner, so Subscribe refuses it; this is why the fixture uses
  // make_shared.
  SystemExceptionHandlers unowned;
  EXPECT_THROW(unowned.Subscribe([](const VemloSystemException&) {}), engine::InvalidOperationError);
}

}  // namespace
}  // namespace vemlo
