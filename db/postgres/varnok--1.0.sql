-- The Varnok functions. Texts and keys are bytes (bytea); code pages are
-- convert_from/convert_to's. An empty key means the fallback key.
\echo Use "CREATE EXTENSION varnok" to load this file. \quit

CREATE FUNCTION varnok_encode(text bytea, key bytea) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_varnok_encode'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_encode(bytea, bytea) IS
  'cipher text of a text under a key, with a fresh seed at every call';

CREATE FUNCTION varnok_decode(cipher text, key bytea) RETURNS bytea
  AS 'MODULE_PATHNAME', 'pg_varnok_decode'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_decode(text, bytea) IS
  'the text of a cipher text; an unreadable seed pair is an error (22P02)';

CREATE FUNCTION varnok_try_decode(cipher text, key bytea) RETURNS bytea
  AS 'MODULE_PATHNAME', 'pg_varnok_try_decode'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_try_decode(text, bytea) IS
  'the text of a cipher text, or NULL where its seed pair is unreadable';

CREATE FUNCTION varnok_rekey(cipher text, key bytea, new_key bytea) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_varnok_rekey'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_rekey(text, bytea, bytea) IS
  'the cipher text decoded with key and encoded with new_key under a fresh seed';

CREATE FUNCTION varnok_check(cipher text) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_varnok_check'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_check(text) IS
  'NULL for canonical cipher text, else what is wrong with it';

-- Text through a named code page: texts and keys as text, in the server's
-- encoding, converted through the code page's table (as Windows converts
-- it, and as the varnok tool and the other front ends do).
CREATE FUNCTION varnok_encode_text(plain text, key text, codepage text) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_varnok_encode_text'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_encode_text(text, text, text) IS
  'cipher text of a text under a key, both converted to the code page, with a fresh seed';

CREATE FUNCTION varnok_decode_text(cipher text, key text, codepage text) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_varnok_decode_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_decode_text(text, text, text) IS
  'the text of a cipher text, read in the code page; an error where it does not convert';

CREATE FUNCTION varnok_rekey_text(cipher text, old_key text, new_key text, codepage text)
  RETURNS text
  AS 'MODULE_PATHNAME', 'pg_varnok_rekey_text'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_rekey_text(text, text, text, text) IS
  'the cipher text re-keyed, the keys converted to the code page, under a fresh seed';
