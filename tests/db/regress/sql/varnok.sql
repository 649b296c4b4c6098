--
-- The varnok extension as a PostgreSQL user meets it. Texts and keys are
-- bytea; the key here is 'secret'.
--
CREATE EXTENSION varnok;
\df varnok_*

-- A known answer, and the way back through a code page.
SELECT convert_from(varnok_decode('5AD152DD38C29AC924F01118085A', 'secret'), 'UTF8');

-- A fresh seed at every call: only the shape of the cipher text is fixed.
SELECT varnok_encode('Hello, world!', 'secret') ~ '^([0-9A-F]{2}){14}$' AS shaped;
SELECT count(DISTINCT left(varnok_encode('same', 'secret'), 2)) > 1 AS seeds_differ
  FROM generate_series(1, 200);
SELECT convert_from(varnok_decode(varnok_encode(convert_to('Café', 'WIN1252'), 'secret'),
                                  'secret'), 'WIN1252') AS back;
-- Text byte 0 cannot be stored: it comes back as 255.
SELECT varnok_decode(varnok_encode('\x00ff41'::bytea, 'secret'), 'secret');

-- Re-keying: the text never leaves the function.
SELECT convert_from(varnok_decode(varnok_rekey('5AD152DD38C29AC924F01118085A', 'secret', 'new'),
                                  'new'), 'UTF8') AS rekeyed;

-- Reading is lenient; varnok_check says, without a key, what a read would
-- repair, and why a value cannot be read at all.
CREATE TABLE stored (id int PRIMARY KEY, c text);
INSERT INTO stored VALUES
  (1, '5AD152DD38C29AC924F01118085A'),   -- as written
  (2, '5ad152dd38c29ac924f01118085a'),   -- lowercase
  (3, '5AD152DD38C29AC924F01118085A7'),  -- odd length: the last digit is dropped
  (4, '5AD152DD38C29AC924F01118ZZ5A'),   -- a pair not hexadecimal repeats the one before
  (5, 'ZZD152DD38C29AC924F01118085A'),   -- an unreadable seed pair
  (6, ''),                               -- no seed pair at all
  (7, NULL);                             -- missing: NULL in, NULL out
SELECT id, varnok_check(c), convert_from(varnok_try_decode(c, 'secret'), 'UTF8') AS text
  FROM stored ORDER BY id;

-- The rows a lenient read would repair, and the rows that cannot be read.
SELECT id, varnok_check(c) FROM stored
  WHERE varnok_check(c) IS NOT NULL AND varnok_try_decode(c, 'secret') IS NOT NULL ORDER BY id;
SELECT id, varnok_check(c) FROM stored
  WHERE c IS NOT NULL AND varnok_try_decode(c, 'secret') IS NULL ORDER BY id;

-- An unreadable seed pair is an error (22P02) whose detail shows the value's
-- first bytes, escaped; never the key.
\set VERBOSITY default
SELECT varnok_decode(c, 'secret') FROM stored ORDER BY id;
UPDATE stored SET c = varnok_rekey(c, 'secret', 'new');
SELECT count(*) AS unchanged FROM stored WHERE c LIKE '5%';
SELECT varnok_decode('ZZ', 'secret');
SELECT varnok_decode(E'\x1b[31m' || repeat('41', 20), 'secret');
SELECT varnok_rekey('é00', 'secret', 'new');
\set VERBOSITY terse
SELECT varnok_decode('', 'secret');
\set VERBOSITY default

-- NULL in gives NULL out, in every argument.
SELECT varnok_encode(NULL, 'k') IS NULL AS a, varnok_decode('00', NULL) IS NULL AS b,
       varnok_try_decode(NULL, 'k') IS NULL AS c, varnok_rekey('00', 'k', NULL) IS NULL AS d,
       varnok_check(NULL) IS NULL AS e;

DROP TABLE stored;
DROP EXTENSION varnok;
