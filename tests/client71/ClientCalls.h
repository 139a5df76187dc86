// The entries the client71 tests call, bound by name from one module (the
// Quz 7.1 client or Firebird's own), with descriptor areas passed untyped so
// that one set of calls serves both area versions; and small helpers to build
// areas and read status texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "DynLib.h"
#include "Exception.h"
#include "XoQuzClientApi.h"

namespace quz::client71::testing {

using Status = ISC_STATUS*;

struct TClientCalls {
  ModuleHandle Module = kNoModule;
  ISC_STATUS (*Attach)(Status, int16_t, const char*, isc_handle*, int16_t, const char*) = nullptr;
  ISC_STATUS (*Detach)(Status, isc_handle*) = nullptr;
  ISC_STATUS (*StartMultiple)(Status, isc_handle*, int16_t, ISC_TEB*) = nullptr;
  ISC_STATUS (*Commit)(Status, isc_handle*) = nullptr;
  ISC_STATUS (*Rollback)(Status, isc_handle*) = nullptr;
  ISC_STATUS (*Allocate)(Status, isc_handle*, isc_handle*) = nullptr;
  ISC_STATUS(*Prepare)
  (Status, isc_handle*, isc_handle*, uint16_t, const char*, uint16_t, void*) = nullptr;
  ISC_STATUS (*Describe)(Status, isc_handle*, uint16_t, void*) = nullptr;
  ISC_STATUS (*DescribeBind)(Status, isc_handle*, uint16_t, void*) = nullptr;
  ISC_STATUS (*Execute)(Status, isc_handle*, isc_handle*, uint16_t, const void*) = nullptr;
  ISC_STATUS (*Execute2)(Status, isc_handle*, isc_handle*, uint16_t, const void*, void*) = nullptr;
  ISC_STATUS(*ExecuteImmediate)
  (Status, isc_handle*, isc_handle*, uint16_t, const char*, uint16_t, const void*) = nullptr;
  ISC_STATUS (*Fetch)(Status, isc_handle*, uint16_t, void*) = nullptr;
  ISC_STATUS (*FreeStatement)(Status, isc_handle*, uint16_t) = nullptr;
  int32_t (*Interprete)(char*, const ISC_STATUS**) = nullptr;

  template <typename F>
  void Bind(F& entry, const char* name) {
    entry = reinterpret_cast<F>(FindSymbol(Module, name));
    if (entry == nullptr) throw Exception(std::string("missing ") + name);
  }

  // Binds the calls from the module at `path`, which stays loaded for the
  // process's life (a Firebird client freed and loaded again strands its
  // character-set caches).
  static TClientCalls From(const std::string& path) {
    TClientCalls calls;
    calls.Module = LoadModule(path);
    if (calls.Module == kNoModule) throw Exception("cannot load " + path + ": " + LastLoadError());
    calls.Bind(calls.Attach, "isc_attach_database");
    calls.Bind(calls.Detach, "isc_detach_database");
    calls.Bind(calls.StartMultiple, "isc_start_multiple");
    calls.Bind(calls.Commit, "isc_commit_transaction");
    calls.Bind(calls.Rollback, "isc_rollback_transaction");
    calls.Bind(calls.Allocate, "isc_dsql_allocate_statement");
    calls.Bind(calls.Prepare, "isc_dsql_prepare");
    calls.Bind(calls.Describe, "isc_dsql_describe");
    calls.Bind(calls.DescribeBind, "isc_dsql_describe_bind");
    calls.Bind(calls.Execute, "isc_dsql_execute");
    calls.Bind(calls.Execute2, "isc_dsql_execute2");
    calls.Bind(calls.ExecuteImmediate, "isc_dsql_execute_immediate");
    calls.Bind(calls.Fetch, "isc_dsql_fetch");
    calls.Bind(calls.FreeStatement, "isc_dsql_free_statement");
    calls.Bind(calls.Interprete, "isc_interprete");
    return calls;
  }

  // Every message of `status`, joined by "; ".
  std::string Text(const ISC_STATUS* status) const {
    std::string text;
    char buffer[2048];
    const ISC_STATUS* cursor = status;
    for (int i = 0; i < kStatusWords && Interprete(buffer, &cursor) > 0; ++i)
      text += std::string(text.empty() ? "" : "; ") + buffer;
    return text;
  }
};

// A descriptor area of either version with room for `count` descriptors;
// data buffers laid out on request.
template <typename Var>
class TArea {
 public:
  using Area = XSQLDA_T<Var>;
  explicit TArea(int16_t count) { Resize(count); }

  void Resize(int16_t count) {
    const size_t bytes = offsetof(Area, sqlvar) + std::max<int16_t>(count, 1) * sizeof(Var);
    bytes_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
    Get()->version = std::is_same_v<Var, XSQLVAR_V2> ? 2 : 1;
    Get()->sqln = count;
  }
  Area* Get() { return reinterpret_cast<Area*>(bytes_.data()); }
  Var& operator[](int index) { return Get()->sqlvar[index]; }

  // Gives each described column a data buffer of its length (plus the
  // varying count) and an indicator.
  void LayOut() {
    const int16_t count = std::min(Get()->sqld, Get()->sqln);
    data_.assign(static_cast<size_t>(count), {});
    indicators_.assign(static_cast<size_t>(count), 0);
    for (int16_t i = 0; i < count; ++i) {
      Var& var = (*this)[i];
      data_[static_cast<size_t>(i)].assign(static_cast<size_t>(var.sqllen) + 2, '\xAA');
      var.sqldata = data_[static_cast<size_t>(i)].data();
      var.sqlind = &indicators_[static_cast<size_t>(i)];
    }
  }

 private:
  std::vector<std::max_align_t> bytes_;
  std::vector<std::string> data_;
  std::vector<int16_t> indicators_;
};

using TAreaV1 = TArea<XSQLVAR_V1>;
using TAreaV2 = TArea<XSQLVAR_V2>;

inline std::string Name(int16_t length, const char* text) {
  return std::string(text, static_cast<size_t>(std::max<int16_t>(length, 0)));
}

}  // namespace quz::client71::testing
