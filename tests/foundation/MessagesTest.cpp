/*
 * Checks where messages go: to the installed presenter when attended, to the diagnostic log when
 * not. The fixture records both routes, so each test can also show that the other one stayed
 * silent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DiagLog.h"
#include "foundation/Messages.h"

namespace {

class RecordingPresenter : public TMessagePresenter {
 public:
  void ShowError(const std::string& text) override { shown.push_back("E:" + text); }
  void ShowInformation(const std::string& text) override { shown.push_back("I:" + text); }
  bool AskYesNo(const std::string& text) override {
    shown.push_back("Q:" + text);
    // Answering yes here means that the no expected in unattended mode cannot have come from the
    // presenter.
    return true;
  }
  std::vector<std::string> shown;
};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to put the previous one back before the
    // fixture is destroyed.
    previousSink = SetDiagLogSink([this](std::string_view line) { logged.emplace_back(line); });
    SetMessagePresenter(&presenter);
  }
  void TearDown() override {
    // Unattended mode is switched off here even when a test never set it, so that it cannot carry
    // over into the next test.
    SetUnattendedMessages(false);
    SetMessagePresenter(nullptr);
    SetDiagLogSink(previousSink);
  }
  RecordingPresenter presenter;
  std::vector<std::string> logged;
  TDiagLogSink previousSink;
};

TEST_F(MessagesTest, AttendedMessagesReachThePresenter) {
  ShowErrorMessage("No profiling samples were collected");
  ShowInfoMessage("Done");
  EXPECT_TRUE(AskQuestion("Merge anyway?"));
  EXPECT_EQ(presenter.shown, (std::vector<std::string>{"E:No profiling samples were collected", "I:Done",
                                                       "Q:Merge anyway?"}));
  EXPECT_TRUE(logged.empty());
}

TEST_F(MessagesTest, UnattendedMessagesGoToTheLogAndQuestionsAnswerNo) {
  SetUnattendedMessages(true);
  ShowErrorMessage("No profiling samples were collected");
  ShowInfoMessage("Done");
  EXPECT_FALSE(AskQuestion("Merge anyway?"));
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_EQ(logged, (std::vector<std::string>{"ERRMSG: No profiling samples were collected", "INFMSG: Done",
                                              "QUEMSG: Merge anyway?"}));
}

}  // namespace
