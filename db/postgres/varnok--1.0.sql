-- The Varnok functions. Texts and keys are bytes (bytea); code pages are
-- convert_from/convert_to's. An empty key means the fallback key.
--
-- Trusted: a database owner may create it. The functions are C that reads
-- its arguments and nothing else, and runs no SQL, so none needs a search
-- path of its own. This script runs with the search path set to the target
-- schema (pg_catalog implicitly before it), which anyone with CREATE on it
-- may have filled: every type is named in pg_catalog all the same, no object
-- is made with OR REPLACE (an existing one stops the script rather than
-- being taken over), and the extension being relocatable, no name holds the
-- schema (@extschema@ is not substituted in a relocatable extension).
\echo Use "CREATE EXTENSION varnok" to load this file. \quit

CREATE FUNCTION varnok_encode(plain pg_catalog.bytea, key pg_catalog.bytea)
  RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'pg_varnok_encode'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_encode(pg_catalog.bytea, pg_catalog.bytea) IS
  'cipher text of a text under a key, with a fresh seed at every call';

CREATE FUNCTION varnok_decode(cipher pg_catalog.text, key pg_catalog.bytea)
  RETURNS pg_catalog.bytea
  AS 'MODULE_PATHNAME', 'pg_varnok_decode'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_decode(pg_catalog.text, pg_catalog.bytea) IS
  'the text of a cipher text; an unreadable seed pair is an error (22P02)';

CREATE FUNCTION varnok_try_decode(cipher pg_catalog.text, key pg_catalog.bytea)
  RETURNS pg_catalog.bytea
  AS 'MODULE_PATHNAME', 'pg_varnok_try_decode'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_try_decode(pg_catalog.text, pg_catalog.bytea) IS
  'the text of a cipher text, or NULL where its seed pair is unreadable';

CREATE FUNCTION varnok_rekey(cipher pg_catalog.text, key pg_catalog.bytea,
                             new_key pg_catalog.bytea)
  RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'pg_varnok_rekey'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_rekey(pg_catalog.text, pg_catalog.bytea, pg_catalog.bytea) IS
  'the cipher text decoded with key and encoded with new_key under a fresh seed';

CREATE FUNCTION varnok_check(cipher pg_catalog.text) RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'pg_varnok_check'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_check(pg_catalog.text) IS
  'NULL for canonical cipher text; else what is not as an encoder writes it';

-- Text through a named code page: texts and keys as text, in the server's
-- encoding, converted through the code page's table (as Windows converts
-- it, and as the varnok tool and the other front ends do).
CREATE FUNCTION varnok_encode_text(plain pg_catalog.text, key pg_catalog.text,
                                   codepage pg_catalog.text)
  RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'pg_varnok_encode_text'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_encode_text(pg_catalog.text, pg_catalog.text, pg_catalog.text) IS
  'cipher text of a text under a key, both converted to the code page, with a fresh seed';

CREATE FUNCTION varnok_decode_text(cipher pg_catalog.text, key pg_catalog.text,
                                   codepage pg_catalog.text)
  RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'pg_varnok_decode_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_decode_text(pg_catalog.text, pg_catalog.text, pg_catalog.text) IS
  'the text of a cipher text, read in the code page; an error where it does not convert';

CREATE FUNCTION varnok_rekey_text(cipher pg_catalog.text, old_key pg_catalog.text,
                                  new_key pg_catalog.text, codepage pg_catalog.text)
  RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'pg_varnok_rekey_text'
  LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varnok_rekey_text(pg_catalog.text, pg_catalog.text, pg_catalog.text,
                                    pg_catalog.text) IS
  'the cipher text re-keyed, the keys converted to the code page, under a fresh seed';
