# Sourced: sets sanitized_tests, the ctest -R pattern of the tests the sanitizer stage runs
# (KIVORA_SANITIZED_TESTS or, by default, the unit tests of what reads outside input).
# shellcheck shell=bash
sanitized_tests=${KIVORA_SANITIZED_TESTS:-^(tst_velk_standalone|tst_velk_core|tst_velk_net|tst_velk_qca|tst_velk_stream|tst_velk_client|tst_velk_jingle|tst_velk_ice|tst_src_webserver|tst_src_sxe|tst_plugins_omemo)$}
