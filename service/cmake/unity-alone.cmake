# Units that compile alone rather than in a batch: their file-local helpers share names
# with another unit's. A unit that stops colliding (its helper renamed or shared) leaves
# this list; `-DLEDGROVE_UNITY_BATCH=0` builds every other unit as one batch to check.
# Keep file-local names distinct: a helper that overloads another unit's (same name, other
# parameters) compiles in a batch and may silently take the other unit's calls.
set(LEDGROVE_UNITY_ALONE
  src/content/virus_scan.cpp
  src/domain/icalendar.cpp
  src/identity/admin.cpp
  src/identity/api.cpp
  src/identity/srp.cpp
  src/identity/store.cpp
  src/identity/totp.cpp
  src/integrations/hosted_services.cpp
  src/ops/admin/departments.cpp
  src/ops/admin/members.cpp
  src/ops/admin/sign_in_directory.cpp
  src/ops/appeals/appeal_writes.cpp
  src/ops/appeals/guest_mail.cpp
  src/ops/campaigns/membership.cpp
  src/ops/campaigns/respond_to_member.cpp
  src/ops/files/redacted_copy.cpp
  src/ops/intake/local_extractor.cpp
  src/ops/letters/letter_draft.cpp
  src/ops/notifications/calendar_feed.cpp
  src/ops/notifications/notification_prefs.cpp
  src/ops/portal/public_status.cpp
  src/ops/release/release_contents.cpp
  src/ops/release/release_writes.cpp
  src/ops/routing/auto_route.cpp
  src/ops/routing/route_scorer.cpp
  src/tls/material.cpp)
# the tests, beside service/tests
set(LEDGROVE_UNITY_ALONE_TESTS
  appeals_test.cpp
  departments_test.cpp
  fee_test.cpp
  integrations_test.cpp
  members_test.cpp
  mfa_test.cpp
  release_test.cpp)
set(LEDGROVE_UNITY_ALONE_HTTP)
