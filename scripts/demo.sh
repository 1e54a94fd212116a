#!/usr/bin/env bash
# Installs what is missing, builds, creates two embedded demo companies that
# replicate with each other, runs one replication of company 001 and shows
# what happened to every queued event.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target replicador-cli crear-bases

demo="${REPLICADOR_DEMO:-/tmp/replicador-demo}"
rm -rf "$demo"
mkdir -p "$demo/agente"
./build/crear-bases --demo "$demo" 2
# The agent's directory, as the registry would give it.
printf '[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\r\nDirectorio=%s\r\n' "$demo/agente" > "$demo/registro.ini"
export REPLICADOR_REGISTRO="$demo/registro.ini"

echo
echo "== replicador-cli $demo SYSDBA masterkey 001 --una-vez"
set +e
./build/replicador-cli "$demo" SYSDBA masterkey 001 --una-vez
codigo=$?
set -e
echo "(código de salida $codigo)"

for cia in 001 002; do
  echo
  echo "== Cola de la compañía $cia"
  isql-fb -q -user SYSDBA "$demo/datos/$cia/valdrex.fdb" <<'SQL'
set list on;
select rpev_id as evento, rpev_compania as destino, rpev_tipo as tipo,
       coalesce(rpev_pref, '') || coalesce(rpev_numero, '') as documento,
       case when rpev_fecrep is null then 'pendiente' else 'enviado ' || rpev_fecrep || ' ' || rpev_horarep end as estado,
       rpev_error as error
  from replica_eventos order by rpev_id;
SQL
done
echo
echo "== Lo que recibió la compañía 002 (documentos con id propio de 002)"
isql-fb -q -user SYSDBA "$demo/datos/002/valdrex.fdb" <<'SQL'
select enco_consec as id, tico_cod || ' ' || prco_pref || ' ' || enco_numero as comprobante, enco_fecha as fecha,
       (select count(*) from comprobante_detalle d where d.enco_consec = c.enco_consec) as lineas
  from comprobante_encabezado c;
select entr_id as id, pref_pre || ' ' || entr_numero as entrada, entr_refer as origen, entr_tiporef as tipo_origen,
       (select count(*) from entradas_detalle d where d.entr_id = e.entr_id) as lineas
  from entradas e order by entr_id;
select fact_id as id, pref_pre || ' ' || fact_numero as factura, fact_total as total from facturas;
select devt_id as id, pref_pre || ' ' || devt_numero as devolucion, devt_factura, devt_factid as id_factura
  from devoluciones_ventas;
select apll_tipodoc as puntos_tipo, apll_iddoc as puntos_id from acumula_puntos_llamadas;
select r.reca_id as id, r.pref_pre || ' ' || r.reca_numero as recibo, d.rcde_pref || ' ' || d.rcde_numero as paga,
       d.rcde_iddoc as id_factura
  from recibos_caja r join recibos_caja_detalle d on d.reca_id = r.reca_id;
SQL
echo
echo "== Maestros que viajaron: el artículo de 001 en 002, el cliente de 002 en 001"
isql-fb -q -user SYSDBA "$demo/datos/002/valdrex.fdb" <<'SQL'
select arti_cod, arti_des, arti_unidad, arti_precio, arti_costo from articulo;
select arti_cod, unar_unidad, unar_factor, unar_defecto from unidad_articulo order by unar_factor;
select lipr_cod as lista, arti_cod, prar_fijo, prar_margen from precios_articulo order by lipr_cod;
SQL
isql-fb -q -user SYSDBA "$demo/datos/001/valdrex.fdb" <<'SQL'
select t.terc_nit, t.terc_nombre, t.terc_ciudad, c.clie_cupo, c.clie_plazo
  from terceros t join clientes c on c.terc_nit = t.terc_nit;
SQL
echo
echo "== Bitácora $demo/agente/ENVIO.TXT"
cat "$demo/agente/ENVIO.TXT"
