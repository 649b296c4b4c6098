--
-- Trusted: a role that may create objects in the database (its owner, say)
-- creates the extension without being a superuser, as with pgcrypto.
--
CREATE ROLE regress_varnok_owner NOSUPERUSER;
CREATE ROLE regress_varnok_other NOSUPERUSER;
SELECT current_database() AS db \gset
GRANT CREATE ON DATABASE :"db" TO regress_varnok_owner;

-- Without CREATE on the database: refused.
SET ROLE regress_varnok_other;
CREATE EXTENSION varnok;
RESET ROLE;

-- A schema of the owner's, holding look-alikes of the types the install
-- script names before the extension comes in, and first in the search path:
-- the functions still take and give pg_catalog's types.
SET ROLE regress_varnok_owner;
CREATE SCHEMA ciphers;
CREATE DOMAIN ciphers.bytea AS pg_catalog.text;
CREATE DOMAIN ciphers.text AS pg_catalog.int4;
SET search_path = ciphers, public;
CREATE EXTENSION varnok SCHEMA ciphers;
SELECT e.extname, e.extowner::regrole AS owner, e.extnamespace::regnamespace AS schema
  FROM pg_catalog.pg_extension e WHERE e.extname = 'varnok';
SELECT p.proname, pg_catalog.pg_get_function_arguments(p.oid) AS arguments,
       pg_catalog.bool_and(t.typnamespace = 'pg_catalog'::regnamespace) AS catalog_types
  FROM pg_catalog.pg_proc p,
       pg_catalog.unnest(p.proargtypes::pg_catalog.oid[] || p.prorettype) a
       JOIN pg_catalog.pg_type t ON t.oid = a
  WHERE p.pronamespace = 'ciphers'::regnamespace GROUP BY 1, 2 ORDER BY 1;

-- The owner and every other role use it.
SELECT pg_catalog.convert_from(varnok_decode('5AD152DD38C29AC924F01118085A',
                                             'secret'::pg_catalog.bytea), 'UTF8');
GRANT USAGE ON SCHEMA ciphers TO PUBLIC;
RESET search_path;
RESET ROLE;
SET ROLE regress_varnok_other;
SELECT convert_from(ciphers.varnok_decode(ciphers.varnok_rekey(
         ciphers.varnok_encode('Hello', 'k'), 'k', 'n'), 'n'), 'UTF8') AS back;
RESET ROLE;

-- The owner removes it again.
SET ROLE regress_varnok_owner;
DROP EXTENSION varnok;
DROP SCHEMA ciphers CASCADE;
RESET ROLE;
REVOKE CREATE ON DATABASE :"db" FROM regress_varnok_owner;
DROP ROLE regress_varnok_owner;
DROP ROLE regress_varnok_other;
