#include "platform/LocalTimeZone.h"

#include <stdlib.h>
#include <time.h>

namespace brindlewick {

void PinLocalTimeZone() {
  // The ':' form names a zone file; Qt takes ":/etc/localtime" as unset too.
  if (!::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace brindlewick
