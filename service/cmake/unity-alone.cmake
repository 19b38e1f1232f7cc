# Units that compile alone rather than in a batch: their file-local helpers share names
# with another unit's. A unit that stops colliding (its helper renamed or shared) leaves
# this list; `make unity-names` (part of `make test-unit`) lists the file-local names two
# batched units share, and `-DLEDGROVE_UNITY_BATCH=0` builds every other unit as one batch.
# Keep file-local names distinct: a helper that overloads another unit's (same name, other
# parameters) compiles in a batch and may silently take the other unit's calls.
set(LEDGROVE_UNITY_ALONE)
# the tests, beside service/tests
set(LEDGROVE_UNITY_ALONE_TESTS)
set(LEDGROVE_UNITY_ALONE_HTTP)
