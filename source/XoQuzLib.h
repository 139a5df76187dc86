// The client API wrapper: one typed operation per client task over the loader's
// entry table, each made under the library lock with its status checked before
// the lock is released, and the turning of a failed status into an exception
// of the EQuzError family. The descriptor areas the operations take are the
// data-area classes' business (XoQuzSQL).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "XoQuzBase.h"
#include "XoQuzClientApi.h"
#include "XoQuzErrors.h"

namespace quz {

// Status codes the check and the wrapper recognise.
namespace isc_code {
inline constexpr int32_t kUserException = 335544517;  // a user-defined server exception
inline constexpr int32_t kNetworkErrorLow = 401;      // low 16 bits of the network error
inline constexpr int32_t kSegment = 335544366;        // a partial blob segment
inline constexpr int32_t kSegmentEof = 335544367;     // end of a blob
}  // namespace isc_code

class TQuzLibrary : public TQuzBaseLibrary {
 public:
  TQuzLibrary() = default;

  // The vector every client call of this object writes. Owned by whichever
  // call holds the library lock.
  ISC_STATUS StatusVector[kStatusWords] = {};
  // CheckStatus raises only while this is true.
  bool RaiseOnFailure = true;
  // Fired by CheckStatus on a network error, before the exception is raised.
  std::function<void(TQuzLibrary& sender)> OnConnectionLost;
  // Picks the class raised for the user-defined exception `number`; the class
  // variable arrives set to EQuzException.
  std::function<void(int32_t number, EQuzErrorClass& error_class)> OnGetExceptionClass;

  // Raises the exception that `status` (the result of a client call whose
  // vector is StatusVector) stands for; returns for success, for warnings and
  // while RaiseOnFailure is false.
  void CheckStatus(ISC_STATUS status);
  // The client's SQLCODE for StatusVector.
  int32_t StatusSqlCode();
  // Every message of StatusVector, each followed by a carriage return and a
  // line feed.
  std::string StatusText();
  // The client's text for an SQLCODE, at most 255 characters.
  std::string SqlCodeText(int16_t sql_code);

  // The class the facility table gives for `status`.
  static EQuzErrorClass ClassForStatus(ISC_STATUS status);

  // Largest piece PutSegments writes at once; 0 is refused.
  uint16_t SegmentSize();
  void SetSegmentSize(uint16_t size);

 private:
  uint16_t segment_size_ = 16384;
};

}  // namespace quz
