// The statement component over a test server that dies under it: the failing
// step reports the lost connection, the database tears itself down once, and
// the statement is left without server statement or count in its
// transaction, ready to be destroyed or reused after a reconnect.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServedFixture.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using ServedStatement = testing::ServedTableT;

TEST_F(ServedStatement, ALostConnectionInAStepTearsDownOnceAndLeavesTheStatementClean) {
  enum Step { kExecute, kFetch };
  for (Step step : {kExecute, kFetch}) {
    SCOPED_TRACE(step == kExecute ? "execute" : "fetch");
    if (!server_.Running()) server_.Start();
    TXoQuzDataBase db;
    Attach(db);
    int lost = 0;
    db.OnConnectionLost = [&lost](TComponent*) { ++lost; };
    TXoQuzTransaction tr;
    tr.SetDataBase(&db);
    TXoQuzStatement st;
    st.SetTransaction(&tr);
    // The client sends the execute of a select with its first fetch, so the
    // execute case runs an insert. The select has far more rows than the
    // client buffers ahead, so fetching goes back to the server.
    st.SQL().SetText(step == kExecute ? "INSERT INTO T VALUES (1)"
                                      : "SELECT A.RDB$FIELD_NAME, B.RDB$FIELD_NAME FROM "
                                        "RDB$FIELDS A CROSS JOIN RDB$FIELDS B");
    if (step == kExecute)
      st.Prepare();
    else
      st.Open(true);
    int closes = 0;
    st.OnClose = [&closes](TComponent*) { ++closes; };

    server_.Kill();
    try {
      if (step == kExecute) {
        st.Execute();
      } else {
        for (int i = 0; i < 1000000 && !st.Eof(); ++i) st.Fetch();
      }
      ADD_FAILURE() << "the step succeeded on a dead connection";
    } catch (const EQuzError& error) {
      EXPECT_TRUE(isc_code::IsConnectionLoss(error.ErrorCode)) << error.Message();
    }
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(st.StHandle(), 0u);
    EXPECT_LE(st.State(), ssTransaction);
    EXPECT_EQ(tr.OpenStatements(), 0);
    EXPECT_EQ(tr.TrHandle(), 0u);
    EXPECT_TRUE(db.Library().RaiseOnFailure);
    EXPECT_EQ(closes, 1);

    // After a reconnect the same statement climbs again.
    server_.Start();
    db.SetDatabaseName(server_.ConnectionString(path_));
    db.SetConnected(true);
    st.SQL().SetText("SELECT COUNT(*) FROM T");
    st.Open(true);
    EXPECT_EQ(st.CurrentResult().GetAsInteger(0), 0);
  }
}

}  // namespace
}  // namespace quz
